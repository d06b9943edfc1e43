// A folder for Qt's runtime files that the tests remove again.
#pragma once

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <optional>

// Qt keeps its runtime files where XDG_RUNTIME_DIR points, which a desktop session sets. Without
// it (as root in a container, say) Qt makes /tmp/runtime-<user> and leaves it there, so a test
// process gives Qt a folder of its own, made only for the owner as Qt wants it, and removed with
// this object. Make it before the QApplication and keep it until after.
class test_runtime_dir {
public:
    test_runtime_dir() {
        if (qEnvironmentVariableIsSet("XDG_RUNTIME_DIR"))
            return;
        folder.emplace(QDir::tempPath() + "/sentrova-test-runtime-XXXXXX");
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(folder->path()));
    }

private:
    std::optional<QTemporaryDir> folder;
};
