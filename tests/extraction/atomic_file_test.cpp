#include "extraction/extraction.hpp"
#include "extraction/writer/atomic_file.hpp"
#include "failure.hpp"
#include "own_tmpfs.hpp"
#include "temporary_files.hpp"
#include "test_support.hpp"

#include <cerrno>
#include <csignal>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using extraction::atomic_file;
using extraction::cause;
using extraction::error_kind;
using extraction::file_step;
using extraction::temporary_file_kind;
using test_support::caught_failure;
using test_support::failure;
using test_support::on_own_tmpfs;
using test_support::outcome;
using test_support::snapshot;
using test_support::temp_dir;
using test_support::with_nul;
using test_support::write_all;
using folder_snapshot = std::map<std::string, std::string>;

bool is_hidden_temporary(const std::string& path) {
    const std::string name = fs::path(path).filename().string();
    return name.starts_with(".sentrova-") && name.ends_with(".tmp");
}

// The entries of `entries` that are hidden temporary files.
folder_snapshot temporaries_in(const folder_snapshot& entries) {
    folder_snapshot temporaries;
    for (const auto& [path, description] : entries) {
        if (is_hidden_temporary(path))
            temporaries.emplace(path, description);
    }
    return temporaries;
}

folder_snapshot without_temporaries(folder_snapshot entries) {
    std::erase_if(entries, [](const auto& entry) { return is_hidden_temporary(entry.first); });
    return entries;
}

// What a file of `kind` looks like in `folder` before it is published: true when it has a name
// there, as the named kind has everywhere and the other where the system has no unnamed files.
bool has_a_name_before_publishing(temporary_file_kind kind, const fs::path& folder) {
    return kind == temporary_file_kind::named || !temporary_files::unnamed_files_work_in(folder);
}

class atomic_file_kinds : public testing::TestWithParam<temporary_file_kind> {};

INSTANTIATE_TEST_SUITE_P(atomic_file, atomic_file_kinds,
                         testing::ValuesIn(temporary_files::all_kinds),
                         [](const auto& info) { return extraction::name_of(info.param); });

// ---------------------------------------------------------------------------------------------
// Publishing.

struct path_case {
    const char* name;
    bool file_there; // a file is at the path before: the new one replaces it
};

const path_case path_cases[] = {{"new file", false}, {"replacing a file", true}};

// Where a case publishes in `dir`, with the file it replaces already there where it has one.
fs::path output_path_in(const temp_dir& dir, const path_case& c) {
    const fs::path path = dir / "out.docx";
    if (c.file_there)
        test_support::write_file(path, "old contents");
    return path;
}

TEST_P(atomic_file_kinds, shows_nothing_at_the_path_until_published_then_all_of_it) {
    for (const path_case& c : path_cases) {
        SCOPED_TRACE(c.name);
        temp_dir dir;
        const fs::path path = output_path_in(dir, c);
        const folder_snapshot before = snapshot(dir.path());
        {
            atomic_file file(path.string(), GetParam());
            ASSERT_EQ(write_all(file.descriptor(), "new contents"), 0);
            const folder_snapshot while_open = snapshot(dir.path());
            EXPECT_EQ(without_temporaries(while_open), before);
            EXPECT_EQ(temporaries_in(while_open).size(),
                      has_a_name_before_publishing(GetParam(), dir.path()) ? 1u : 0u);

            file.publish();
            EXPECT_EQ(test_support::read_file(path), "new contents");
        }
        // Nothing is left beside the published file, and the file stays once its holder goes.
        const folder_snapshot after = snapshot(dir.path());
        EXPECT_EQ(after.size(), 1u);
        EXPECT_EQ(test_support::read_file(path), "new contents");
    }
}

TEST_P(atomic_file_kinds, dropped_unpublished_leaves_the_folder_as_it_was) {
    for (const path_case& c : path_cases) {
        SCOPED_TRACE(c.name);
        temp_dir dir;
        const fs::path path = output_path_in(dir, c);
        const folder_snapshot before = snapshot(dir.path());
        {
            atomic_file file(path.string(), GetParam());
            ASSERT_EQ(write_all(file.descriptor(), "new contents"), 0);
        }
        EXPECT_EQ(snapshot(dir.path()), before);
    }
}

// Unnamed, the file is linked to a path that was free when it was opened; a file that turned up
// there since is replaced all the same, by way of a temporary name.
TEST_P(atomic_file_kinds, replaces_a_file_that_appeared_at_the_path_while_it_was_written) {
    temp_dir dir;
    const fs::path path = dir / "out.docx";
    {
        atomic_file file(path.string(), GetParam());
        ASSERT_EQ(write_all(file.descriptor(), "new contents"), 0);
        test_support::write_file(path, "came in between");
        file.publish();
    }
    EXPECT_EQ(test_support::read_file(path), "new contents");
    EXPECT_EQ(snapshot(dir.path()).size(), 1u);
}

class scoped_umask {
public:
    explicit scoped_umask(mode_t mask)
        : previous_(umask(mask)) {}
    ~scoped_umask() { umask(previous_); }
    scoped_umask(const scoped_umask&) = delete;
    scoped_umask& operator=(const scoped_umask&) = delete;

private:
    mode_t previous_;
};

mode_t mode_of(const fs::path& path) {
    struct stat status;
    if (stat(path.c_str(), &status) != 0)
        throw std::runtime_error("cannot stat '" + path.string() + "'");
    return status.st_mode & 07777;
}

void publish(const fs::path& path, temporary_file_kind kind, std::string_view bytes) {
    atomic_file file(path.string(), kind);
    if (write_all(file.descriptor(), bytes) != 0)
        throw std::runtime_error("cannot write into the new '" + path.string() + "'");
    file.publish();
}

TEST_P(atomic_file_kinds, new_file_takes_the_umask_and_a_replaced_file_keeps_its_mode) {
    temp_dir dir;
    const scoped_umask mask(027);
    const fs::path created = dir / "new.docx";
    publish(created, GetParam(), "new");
    EXPECT_EQ(mode_of(created), 0640u);

    const fs::path replaced = dir / "old.docx";
    test_support::write_file(replaced, "old");
    ASSERT_EQ(chmod(replaced.c_str(), 0604), 0);
    publish(replaced, GetParam(), "replaced");
    EXPECT_EQ(mode_of(replaced), 0604u);
    EXPECT_EQ(test_support::read_file(replaced), "replaced");

    // Nothing is left beside the two files, such as a temporary file.
    EXPECT_EQ(snapshot(dir.path()).size(), 2u);
}

// ---------------------------------------------------------------------------------------------
// Failures: each carries the path and the cause, and leaves the folder as it was.

std::optional<caught_failure> failure_to_open(const fs::path& path, temporary_file_kind kind) {
    try {
        const atomic_file file(path.string(), kind);
    } catch (const extraction::write_error& error) {
        return caught_failure{error.kind(), error.file(), test_support::failure_of(error)};
    }
    return std::nullopt;
}

TEST_P(atomic_file_kinds, fails_where_the_folder_may_not_be_written) {
    if (geteuid() == 0)
        GTEST_SKIP() << "the superuser may write into any folder";
    for (const path_case& c : path_cases) {
        SCOPED_TRACE(c.name);
        temp_dir dir;
        const fs::path folder = dir / "closed";
        fs::create_directory(folder);
        if (c.file_there)
            test_support::write_file(folder / "out.docx", "old contents");
        ASSERT_EQ(chmod(folder.c_str(), 0555), 0);
        const folder_snapshot before = snapshot(dir.path());
        const std::optional<caught_failure> caught =
            failure_to_open(folder / "out.docx", GetParam());
        EXPECT_EQ(snapshot(dir.path()), before);
        ASSERT_TRUE(caught) << "the file was opened";
        EXPECT_EQ(caught->step_and_cause,
                  (failure{file_step::writing,
                           {.code = cause::no_folder_permission, .detail = folder.string()}}));
        EXPECT_EQ(caught->kind, error_kind::no_permission);
        EXPECT_EQ(caught->file, (folder / "out.docx").string());
    }
}

// ---------------------------------------------------------------------------------------------
// Flushing with macOS's F_FULLFSYNC, which only the mac-like build's imitation of it can count
// and make fail: a real disk gives no EIO on request.

#ifdef SENTROVA_IMITATED_FULL_FSYNC
int full_fsyncs_of(const fs::path& path) {
    struct stat status;
    if (stat(path.c_str(), &status) != 0)
        throw std::runtime_error("cannot stat '" + path.string() + "'");
    return imitated_full_fsyncs_of(status.st_dev, status.st_ino);
}

// A new record of the F_FULLFSYNC calls while it is held, in which each fails with
// `error_number` (0: none).
class imitated_full_fsync {
public:
    explicit imitated_full_fsync(int error_number = 0) { imitated_full_fsync_begin(error_number); }
    ~imitated_full_fsync() { imitated_full_fsync_begin(0); }
    imitated_full_fsync(const imitated_full_fsync&) = delete;
    imitated_full_fsync& operator=(const imitated_full_fsync&) = delete;
};

// The folder entry that names the file is only as lasting as the folder's own flush.
TEST_P(atomic_file_kinds, published_flushes_the_file_and_its_folder_past_the_drive_cache) {
    for (const path_case& c : path_cases) {
        SCOPED_TRACE(c.name);
        temp_dir dir;
        const fs::path path = output_path_in(dir, c);
        const imitated_full_fsync record;
        publish(path, GetParam(), "new contents");
        EXPECT_EQ(full_fsyncs_of(path), 1);
        EXPECT_EQ(full_fsyncs_of(dir.path()), 1);
    }
}

// An error of the disk is the file's failure, even though fsync() might then succeed.
TEST_P(atomic_file_kinds, fails_when_the_disk_cannot_flush_and_leaves_the_path_as_it_was) {
    for (const path_case& c : path_cases) {
        SCOPED_TRACE(c.name);
        temp_dir dir;
        const fs::path path = output_path_in(dir, c);
        const folder_snapshot before = snapshot(dir.path());
        try {
            const imitated_full_fsync disk_error(EIO);
            publish(path, GetParam(), "new contents");
            ADD_FAILURE() << "the file was published";
        } catch (const extraction::write_error& error) {
            EXPECT_EQ(test_support::failure_of(error),
                      (failure{file_step::writing, extraction::system_failure(EIO)}));
            EXPECT_EQ(error.kind(), error_kind::system);
            EXPECT_EQ(error.file(), path.string());
        }
        EXPECT_EQ(snapshot(dir.path()), before);
    }
}

// SMB and NTFS answer ENOTSUP, WebDAV EINVAL and ZFS ENOTTY: they have no F_FULLFSYNC, and
// fsync() is all there is.
TEST_P(atomic_file_kinds, falls_back_to_fsync_on_a_file_system_without_full_flushes) {
    for (const int error_number : {ENOTSUP, EINVAL, ENOTTY}) {
        SCOPED_TRACE(error_number);
        temp_dir dir;
        const fs::path path = dir / "out.docx";
        {
            const imitated_full_fsync not_offered(error_number);
            publish(path, GetParam(), "new contents");
        }
        EXPECT_EQ(test_support::read_file(path), "new contents");
        EXPECT_EQ(snapshot(dir.path()).size(), 1u);
    }
}
#endif

// ---------------------------------------------------------------------------------------------
// A disk of its own, full or read-only.

// Opening a file on a disk with no room for one more: nr_inodes counts the disk's root folder
// and kept.docx.
TEST_P(atomic_file_kinds, fails_on_a_disk_with_no_room_for_another_file) {
    const temporary_file_kind kind = GetParam();
    for (const char* name : {"new.docx", "kept.docx"}) {
        SCOPED_TRACE(name);
        temp_dir dir;
        const fs::path disk = dir / "disk";
        const fs::path path = disk / name;
        const std::optional<std::string> result = on_own_tmpfs(disk, "size=64k,nr_inodes=2", [&] {
            test_support::write_file(disk / "kept.docx", "old contents");
            const folder_snapshot before = snapshot(disk);
            return outcome(failure_to_open(path, kind), snapshot(disk) == before);
        });
        if (!result)
            GTEST_SKIP() << "cannot mount a tmpfs here, not even in a namespace of our own";
        EXPECT_EQ(*result,
                  outcome(caught_failure{error_kind::disk_full,
                                         path.string(),
                                         {file_step::writing, extraction::system_failure(ENOSPC)}},
                          true));
    }
}

TEST_P(atomic_file_kinds, fails_on_a_read_only_disk) {
    const temporary_file_kind kind = GetParam();
    temp_dir dir;
    const fs::path disk = dir / "disk";
    const fs::path path = disk / "out.docx";
    const std::optional<std::string> result = on_own_tmpfs(disk, "ro,size=64k", [&] {
        const folder_snapshot before = snapshot(disk);
        return outcome(failure_to_open(path, kind), snapshot(disk) == before);
    });
    if (!result)
        GTEST_SKIP() << "cannot mount a tmpfs here, not even in a namespace of our own";
    EXPECT_EQ(*result,
              outcome(caught_failure{error_kind::not_writable,
                                     path.string(),
                                     {file_step::writing, extraction::system_failure(EROFS)}},
                      true));
}

std::uintmax_t free_bytes(const fs::path& disk) {
    struct statvfs status;
    if (statvfs(disk.c_str(), &status) != 0)
        throw std::runtime_error("cannot look at the disk '" + disk.string() + "'");
    return static_cast<std::uintmax_t>(status.f_bfree) * status.f_frsize;
}

// The writer meets the full disk and gives up: what it wrote takes no room any more, the file
// there is as it was and no temporary file is left.
TEST_P(atomic_file_kinds, dropped_after_filling_the_disk_gives_its_room_back) {
    const temporary_file_kind kind = GetParam();
    for (const char* name : {"new.docx", "kept.docx"}) {
        SCOPED_TRACE(name);
        temp_dir dir;
        const fs::path disk = dir / "disk";
        const std::optional<std::string> result = on_own_tmpfs(disk, "size=64k", [&] {
            test_support::write_file(disk / "kept.docx", "old contents");
            const folder_snapshot before = snapshot(disk);
            const std::uintmax_t room = free_bytes(disk);
            std::string report;
            {
                atomic_file file((disk / name).string(), kind);
                const int failure = write_all(file.descriptor(), std::string(256 * 1024, 'x'));
                report = failure == ENOSPC ? "the disk filled up" : "the disk did not fill up";
            }
            report += snapshot(disk) == before ? "; the folder is as it was" : "; it changed";
            report += free_bytes(disk) == room ? "; the room is free again" : "; room is lost";
            return report;
        });
        if (!result)
            GTEST_SKIP() << "cannot mount a tmpfs here, not even in a namespace of our own";
        EXPECT_EQ(*result, "the disk filled up; the folder is as it was; the room is free again");
    }
}

// ---------------------------------------------------------------------------------------------
// A process killed before it publishes the file. An unnamed file goes with the process; a named
// one stays behind under its hidden name, since nobody is left to remove it, but the path is as
// it was all the same.

TEST_P(atomic_file_kinds, killed_before_publishing_leaves_the_path_as_it_was) {
    const temporary_file_kind kind = GetParam();
    for (const path_case& c : path_cases) {
        SCOPED_TRACE(c.name);
        temp_dir dir;
        const fs::path path = output_path_in(dir, c);
        const folder_snapshot before = snapshot(dir.path());

        int ready[2], hold[2];
        ASSERT_EQ(pipe(ready), 0);
        ASSERT_EQ(pipe(hold), 0);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            close(ready[0]);
            close(hold[1]);
            try {
                atomic_file file(path.string(), kind);
                if (write_all(file.descriptor(), "new contents") == 0 &&
                    write_all(ready[1], "w") == 0) {
                    char never;
                    (void)read(hold[0], &never, 1); // until killed
                }
            } catch (...) {
            }
            _exit(1);
        }
        close(ready[1]);
        close(hold[0]);
        char written = 0;
        const bool child_wrote = read(ready[0], &written, 1) == 1;
        const folder_snapshot while_open = snapshot(dir.path());
        kill(child, SIGKILL);
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        close(ready[0]);
        close(hold[1]);

        ASSERT_TRUE(child_wrote) << "the child could not write its file";
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
        const folder_snapshot after = snapshot(dir.path());
        EXPECT_EQ(without_temporaries(after), before);
        if (has_a_name_before_publishing(kind, dir.path())) {
            const folder_snapshot left = temporaries_in(after);
            ASSERT_EQ(left.size(), 1u);
            EXPECT_EQ(test_support::read_file(left.begin()->first), "new contents");
        } else {
            EXPECT_EQ(while_open, before) << "the unfinished file had a name in the folder";
            EXPECT_EQ(after, before) << "the killed process left a file behind";
        }
    }
}

// ---------------------------------------------------------------------------------------------
// The output must not be the input document.

struct same_file_case {
    const char* spelling;
    // Prepares the folder beside the input `folder`/notes.docx; gives the output path.
    std::function<std::string(const fs::path& folder)> output;
};

const same_file_case same_file_cases[] = {
    {"the same path", [](const fs::path& folder) { return (folder / "notes.docx").string(); }},
    {"dot folder", [](const fs::path& folder) { return folder.string() + "/./notes.docx"; }},
    {"doubled slashes", [](const fs::path& folder) { return folder.string() + "//notes.docx"; }},
    {"through a parent",
     [](const fs::path& folder) {
         fs::create_directory(folder / "sub");
         return folder.string() + "/sub/../notes.docx";
     }},
    {"symbolic link to the file",
     [](const fs::path& folder) {
         fs::create_symlink(folder / "notes.docx", folder / "alias.docx");
         return (folder / "alias.docx").string();
     }},
    {"through a symbolic link to the folder",
     [](const fs::path& folder) {
         fs::create_directory_symlink(folder, folder / "link");
         return (folder / "link" / "notes.docx").string();
     }},
    {"hard link",
     [](const fs::path& folder) {
         fs::create_hard_link(folder / "notes.docx", folder / "hard.docx");
         return (folder / "hard.docx").string();
     }},
};

TEST(check_output_is_not_input, refuses_the_input_however_it_is_spelt) {
    for (const same_file_case& c : same_file_cases) {
        SCOPED_TRACE(c.spelling);
        temp_dir dir;
        const fs::path input = dir / "notes.docx";
        test_support::write_file(input, "the input document");
        const std::string output = c.output(dir.path());
        const auto before = snapshot(dir.path());
        try {
            extraction::check_output_is_not_input(input.string(), output);
            ADD_FAILURE() << "'" << output << "' was taken for another file than the input";
        } catch (const extraction::write_error& error) {
            EXPECT_EQ(test_support::failure_of(error),
                      (failure{file_step::writing, {.code = cause::is_the_input}}));
            EXPECT_EQ(error.kind(), error_kind::is_the_input);
            EXPECT_EQ(error.file(), output);
        }
        EXPECT_EQ(snapshot(dir.path()), before);
    }
}

TEST(check_output_is_not_input, also_from_a_relative_input_path) {
    temp_dir dir;
    test_support::write_file(dir / "notes.docx", "the input document");
    const test_support::scoped_current_path in_dir(dir.path());
    EXPECT_THROW(extraction::check_output_is_not_input("notes.docx", (dir / "notes.docx").string()),
                 extraction::write_error);
    EXPECT_THROW(
        extraction::check_output_is_not_input((dir / "notes.docx").string(), "./notes.docx"),
        extraction::write_error);
}

TEST(check_output_is_not_input, lets_any_other_file_through) {
    temp_dir dir;
    const fs::path input = dir / "notes.docx";
    test_support::write_file(input, "the input document");
    fs::copy_file(input, dir / "copy.docx"); // the same bytes in another file
    fs::create_symlink(dir / "nowhere.docx", dir / "dangling.docx");
    const std::string others[] = {
        (dir / "new.docx").string(),
        (dir / "copy.docx").string(),
        (dir / "dangling.docx").string(),
        (dir / "missing" / "notes.docx").string(),
    };
    for (const std::string& output : others) {
        SCOPED_TRACE(output);
        EXPECT_NO_THROW(extraction::check_output_is_not_input(input.string(), output));
    }
}

TEST(check_output_is_not_input, refuses_an_output_path_with_a_nul_before_looking) {
    // Cut at its NUL, the output path would name the input.
    temp_dir dir;
    const fs::path input = dir / "notes.docx";
    test_support::write_file(input, "the input document");
    try {
        extraction::check_output_is_not_input(input.string(), with_nul(input, ".docx").string());
        ADD_FAILURE() << "the path with a NUL was let through";
    } catch (const extraction::write_error& error) {
        EXPECT_EQ(test_support::failure_of(error),
                  (failure{file_step::writing, {.code = cause::nul_in_path}}));
        EXPECT_EQ(error.kind(), error_kind::invalid_path);
    }
}

TEST(check_output_is_not_input, takes_an_input_path_with_a_nul_as_the_system_opened_it) {
    // Opened, such a path names the file before its NUL; writing there would lose that file.
    temp_dir dir;
    const fs::path input = dir / "notes.docx";
    test_support::write_file(input, "the input document");
    EXPECT_THROW(
        extraction::check_output_is_not_input(with_nul(input, "junk").string(), input.string()),
        extraction::write_error);
}

} // namespace
