#include "window_fixture.hpp"

#include "front_end/front_end.hpp"

#include <QApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <iostream>

namespace {

shown_box box_of(const QString& title, const QString& text) {
    return {title, text, QGuiApplication::overrideCursor() != nullptr};
}

} // namespace

window_test::window_test()
    : saved_dialogs(front_end::platform_dialogs)
    , saved_stderr(std::cerr.rdbuf(captured_stderr.rdbuf())) {
    front_end::platform_dialogs = {
        .get_open_file_name =
            [this](const QString& filter) {
                open_file_filters.push_back(filter);
                return open_file_answer;
            },
        .get_existing_directory =
            [this] {
                ++directory_dialogs;
                return directory_answer;
            },
        .information =
            [this](const QString& title, const QString& text) {
                information_boxes.push_back(box_of(title, text));
            },
        .warning = [this](const QString& title,
                          const QString& text) { warning_boxes.push_back(box_of(title, text)); },
    };
    root = front_end::build_main_window();
    root->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(root.get()));
}

window_test::~window_test() {
    root.reset();
    std::cerr.rdbuf(saved_stderr);
    front_end::platform_dialogs = saved_dialogs;
}

void window_test::press(const char* button_name) {
    if (auto* button = widget<QPushButton>(button_name))
        QTest::mouseClick(button, Qt::LeftButton);
}

std::vector<QString> window_test::field_texts() const {
    return {front_end::entry_input->text(), front_end::entry_symbol->text(),
            front_end::entry_output->text(), front_end::entry_output_name->text()};
}

void window_test::fill_fields(const QString& input, const QString& symbol,
                              const QString& output_directory, const QString& output_name) {
    front_end::entry_input->setText(input);
    front_end::entry_symbol->setText(symbol);
    front_end::entry_output->setText(output_directory);
    front_end::entry_output_name->setText(output_name);
}

void window_test::show_platform_message_boxes() {
    const auto answered = [this](const std::function<void(const QString&, const QString&)>& show) {
        return [this, show](const QString& title, const QString& text) {
            answer_message_box(0);
            show(title, text);
        };
    };
    front_end::platform_dialogs.information = answered(saved_dialogs.information);
    front_end::platform_dialogs.warning = answered(saved_dialogs.warning);
}

// Runs from the box's own event loop, looking again for a while should the box not be up yet.
void window_test::answer_message_box(int tries) {
    QTimer::singleShot(tries == 0 ? 0 : 10, root.get(), [this, tries] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box == nullptr || !box->isVisible()) {
            if (tries < 100)
                answer_message_box(tries + 1);
            else
                ADD_FAILURE() << "no message box came up";
            return;
        }
        bool all_plain = true;
        for (const QLabel* label : box->findChildren<QLabel*>())
            all_plain &= label->text().isEmpty() || label->textFormat() == Qt::PlainText;
        platform_boxes.push_back({box->icon(), box->windowTitle(), box->text(),
                                  box->informativeText(), all_plain, box->sizeHint(), box->size(),
                                  box->screen()->availableGeometry()});
        if (QAbstractButton* ok = box->button(QMessageBox::Ok)) {
            QTest::mouseClick(ok, Qt::LeftButton);
        } else {
            ADD_FAILURE() << "the box has no OK button";
            box->reject();
        }
    });
}
