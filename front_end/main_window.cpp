#include "front_end/actions.hpp"
#include "front_end/dialogs.hpp"
#include "front_end/front_end.hpp"

#include <QApplication>
#include <QDropEvent>
#include <QFileInfo>
#include <QFileOpenEvent>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>
#include <exception>
#include <iostream>

namespace front_end {

QPointer<QLineEdit> entry_input;
QPointer<QLineEdit> entry_symbol;
QPointer<QLineEdit> entry_output;
QPointer<QLineEdit> entry_output_name;

namespace {

// Qt cannot carry an exception out of a button's handler, so the failure is reported here: on
// standard error, and in a warning box because a desktop user never sees standard error.
void run_action(const char* action_name, void (*action)()) {
    try {
        action();
    } catch (const std::exception& failure) {
        std::cerr << action_name << " failed: " << failure.what() << std::endl;
        platform_dialogs.warning("Extraction Failed", QString::fromUtf8(failure.what()));
    }
}

// Only the window role changes, so fields and buttons keep the platform's look.
void set_background(QWidget* widget, QColor colour) {
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Window, colour);
    widget->setPalette(palette);
    widget->setAutoFillBackground(true);
}

// The labels on the panel draw their text in its colour. The system's text colour is light in a
// dark palette (Dark Mode on a Mac), and light text on red stays below the 4.5:1 contrast that
// text needs; black on red has 5.25:1. Fields and buttons draw their text in colours of their own.
void set_text_colour(QWidget* panel, QColor colour) {
    QPalette palette = panel->palette();
    palette.setColor(QPalette::WindowText, colour);
    panel->setPalette(palette);
}

// What a field makes of a file dragged onto it. Left to itself, QLineEdit inserts the file's
// file:// URL as text, which is no use in any field.
enum class file_drop { refused, gives_its_path, gives_its_folder };

QString text_for_drop(file_drop answer, const QString& local_path) {
    if (answer == file_drop::gives_its_folder) {
        const QFileInfo dropped(local_path);
        return dropped.isDir() ? local_path : dropped.path();
    }
    return local_path;
}

// Takes a drop of URLs in place of the field: the first local file's path or folder replaces
// what the field held. Text dragged from elsewhere still goes to the field as text.
class file_drop_filter : public QObject {
public:
    file_drop_filter(QLineEdit* field, file_drop answer)
        : QObject(field)
        , answer(answer) {
        field->installEventFilter(this);
    }

    bool eventFilter(QObject* watched, QEvent* event) override {
        const auto type = event->type();
        if (type != QEvent::DragEnter && type != QEvent::DragMove && type != QEvent::Drop)
            return false;
        auto* drop = static_cast<QDropEvent*>(event);
        const QList<QUrl> urls = drop->mimeData()->urls();
        if (urls.isEmpty())
            return false;
        if (answer == file_drop::refused || !urls.first().isLocalFile()) {
            drop->ignore();
            return true;
        }
        if (type == QEvent::Drop)
            static_cast<QLineEdit*>(watched)->setText(
                text_for_drop(answer, urls.first().toLocalFile()));
        drop->acceptProposedAction();
        return true;
    }

private:
    file_drop answer;
};

// Finder's "Open With", and a document dropped on the program's Dock icon or on the program in
// Finder, reach the running program as a file-open event for the application. The field takes the
// document as a drop on it would; nothing starts by itself.
class file_open_filter : public QObject {
public:
    explicit file_open_filter(QLineEdit* field)
        : QObject(field)
        , field(field) {
        QCoreApplication::instance()->installEventFilter(this);
    }

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched != QCoreApplication::instance() || event->type() != QEvent::FileOpen)
            return false;
        const QString local_path = static_cast<QFileOpenEvent*>(event)->file();
        if (local_path.isEmpty()) // a URL that names no local file
            return false;
        field->setText(text_for_drop(file_drop::gives_its_path, local_path));
        return true;
    }

private:
    QLineEdit* field;
};

QLabel* make_label(QWidget* parent, const char* name, const char* text) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(name);
    return label;
}

// Return in a field starts nothing: returnPressed stays unconnected, and no button is a default.
QLineEdit* make_field(QWidget* parent, const char* name, int width_in_characters, QLabel* label,
                      file_drop answer) {
    auto* field = new QLineEdit(parent);
    field->setObjectName(name);
    field->setFixedWidth(width_in_characters * field->fontMetrics().averageCharWidth());
    label->setBuddy(field);
    new file_drop_filter(field, answer);
    return field;
}

// Qt's styles draw a button's keyboard focus in shades of the highlight colour. The usual blue
// is about as light as the red panel, so its thin line hardly shows there; black stands out
// against red the most. Nothing else of the button is drawn in that colour.
void make_focus_visible(QPushButton* button) {
    QPalette palette = button->palette();
    palette.setColor(QPalette::Highlight, Qt::black);
    button->setPalette(palette);
}

QPushButton* make_button(QWidget* parent, const char* name, const char* text,
                         const char* action_name, void (*action)()) {
    auto* button = new QPushButton(text, parent);
    button->setObjectName(name);
    button->setAutoDefault(false);
    make_focus_visible(button);
    QObject::connect(button, &QPushButton::clicked, [=] { run_action(action_name, action); });
    return button;
}

// A grid cell has no margins of its own, so a box around the widget gives it its outer space.
void place(QGridLayout* form, QWidget* widget, int row, int column, int horizontal_space,
           int vertical_space, Qt::Alignment alignment) {
    auto* cell = new QHBoxLayout;
    cell->setContentsMargins(horizontal_space, vertical_space, horizontal_space, vertical_space);
    cell->addWidget(widget, 0, alignment);
    form->addLayout(cell, row, column);
}

} // namespace

std::unique_ptr<QWidget> build_main_window() {
    auto root = std::make_unique<QWidget>();
    root->setObjectName("root");
    root->setWindowTitle("Sentrova");
    set_background(root.get(), Qt::black);

    auto* border_frame = new QFrame(root.get());
    border_frame->setObjectName("border_frame");
    border_frame->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    border_frame->setLineWidth(5);
    set_background(border_frame, Qt::red);
    set_text_colour(border_frame, Qt::black);

    auto* root_layout = new QVBoxLayout(root.get());
    root_layout->setContentsMargins(10, 10, 10, 10);
    root_layout->addWidget(border_frame);

    // The form keeps its size and stays centred when the window grows.
    auto* form = new QGridLayout(border_frame);
    form->setContentsMargins(0, 0, 0, 0);
    form->setSpacing(0);
    form->setAlignment(Qt::AlignCenter);

    const Qt::Alignment label_side = Qt::AlignRight | Qt::AlignVCenter;
    const Qt::Alignment field_side = Qt::AlignLeft | Qt::AlignVCenter;

    auto* label_input = make_label(border_frame, "label_input", "Input DOCX Path:");
    place(form, label_input, 0, 0, 10, 5, label_side);
    entry_input =
        make_field(border_frame, "entry_input", 40, label_input, file_drop::gives_its_path);
    new file_open_filter(entry_input);
    place(form, entry_input, 0, 1, 10, 5, field_side);
    // The two buttons bear the same text; a screen reader says what each is for.
    auto* btn_browse =
        make_button(border_frame, "btn_browse", "Browse", "browse_file", browse_file);
    btn_browse->setAccessibleName("Browse for the input document");
    place(form, btn_browse, 0, 2, 5, 5, field_side);

    auto* label_symbol = make_label(border_frame, "label_symbol", "Symbol to Search:");
    place(form, label_symbol, 1, 0, 10, 5, label_side);
    entry_symbol = make_field(border_frame, "entry_symbol", 40, label_symbol, file_drop::refused);
    place(form, entry_symbol, 1, 1, 10, 5, field_side);

    auto* label_output = make_label(border_frame, "label_output", "Output Directory:");
    place(form, label_output, 2, 0, 10, 5, label_side);
    entry_output =
        make_field(border_frame, "entry_output", 30, label_output, file_drop::gives_its_folder);
    place(form, entry_output, 2, 1, 10, 5, field_side);
    auto* btn_output = make_button(border_frame, "btn_output", "Browse", "browse_output_directory",
                                   browse_output_directory);
    btn_output->setAccessibleName("Browse for the output folder");
    place(form, btn_output, 2, 2, 5, 5, field_side);

    auto* label_output_name = make_label(border_frame, "label_output_name", "Output File Name:");
    place(form, label_output_name, 3, 0, 10, 5, label_side);
    entry_output_name =
        make_field(border_frame, "entry_output_name", 30, label_output_name, file_drop::refused);
    // ".docx" is always added, so a name typed with it would end in ".docx.docx". Shown only
    // while the field is empty, the hint is never part of its text.
    entry_output_name->setPlaceholderText("name, without .docx");
    place(form, entry_output_name, 3, 1, 10, 5, field_side);

    auto* btn_convert =
        make_button(border_frame, "btn_convert", "Extract Sentences", "convert_docx", convert_docx);
    place(form, btn_convert, 4, 1, 0, 10, Qt::AlignCenter);

    return root;
}

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    const std::unique_ptr<QWidget> root = build_main_window();
    root->show();
    return application.exec();
}

} // namespace front_end
