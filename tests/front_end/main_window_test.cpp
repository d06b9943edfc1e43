// The main window as built: its widgets, their places, sizes and colours, what keys do, what
// the fields make of drops and of a document opened from Finder, how a focused button shows, how
// the labels read in a light and a dark palette, and what a screen reader finds.
#include "front_end/front_end.hpp"
#include "test_support.hpp"
#include "window_fixture.hpp"

#include <QAccessible>
#include <QApplication>
#include <QDropEvent>
#include <QFileOpenEvent>
#include <QFrame>
#include <QGridLayout>
#include <QImage>
#include <QLabel>
#include <QMimeData>
#include <QTest>
#include <QUrl>
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <functional>

namespace fs = std::filesystem;

namespace {

struct form_widget {
    const char* name;
    int row;
    int column;
    const char* text; // the label's or button's text; empty for a field
    int horizontal_space;
    int vertical_space;
};

// In creation order.
const form_widget form_widgets[] = {
    {"label_input", 0, 0, "Input DOCX Path:", 10, 5},
    {"entry_input", 0, 1, "", 10, 5},
    {"btn_browse", 0, 2, "Browse", 5, 5},
    {"label_symbol", 1, 0, "Symbol to Search:", 10, 5},
    {"entry_symbol", 1, 1, "", 10, 5},
    {"label_output", 2, 0, "Output Directory:", 10, 5},
    {"entry_output", 2, 1, "", 10, 5},
    {"btn_output", 2, 2, "Browse", 5, 5},
    {"label_output_name", 3, 0, "Output File Name:", 10, 5},
    {"entry_output_name", 3, 1, "", 10, 5},
    {"btn_convert", 4, 1, "Extract Sentences", 0, 10},
};

const char* const field_names[] = {"entry_input", "entry_symbol", "entry_output",
                                   "entry_output_name"};

QString text_of(const QWidget* widget) {
    if (auto* label = qobject_cast<const QLabel*>(widget))
        return label->text();
    if (auto* button = qobject_cast<const QPushButton*>(widget))
        return button->text();
    return qobject_cast<const QLineEdit*>(widget)->text();
}

class main_window_test : public window_test {
protected:
    QFrame* border_frame() const { return widget<QFrame>("border_frame"); }
    QGridLayout* form() const { return qobject_cast<QGridLayout*>(border_frame()->layout()); }

    // The grid item holding the widget, as its index in the grid, or -1.
    int cell_of(QWidget* target) const {
        for (int index = 0; index < form()->count(); ++index) {
            QLayout* cell = form()->itemAt(index)->layout();
            if (cell != nullptr && cell->indexOf(target) >= 0)
                return index;
        }
        return -1;
    }

    QRect geometry_of(const char* name) const { return widget<QWidget>(name)->geometry(); }

    void settle() const {
        QApplication::processEvents();
        root->layout()->activate();
        border_frame()->layout()->activate();
    }
};

TEST_F(main_window_test, root_is_the_black_sentrova_window_holding_only_the_frame) {
    EXPECT_EQ(root->windowTitle(), "Sentrova");
    EXPECT_TRUE(root->isWindow());
    EXPECT_EQ(root->palette().color(QPalette::Window), QColor(0, 0, 0));
    const QList<QWidget*> children = root->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
    ASSERT_EQ(children.size(), 1);
    EXPECT_EQ(children.front()->objectName(), "border_frame");
}

TEST_F(main_window_test, border_frame_is_a_red_sunken_panel_with_a_five_pixel_border) {
    QFrame* frame = border_frame();
    EXPECT_EQ(frame->frameShape(), QFrame::Panel);
    EXPECT_EQ(frame->frameShadow(), QFrame::Sunken);
    EXPECT_EQ(frame->lineWidth(), 5);
    EXPECT_EQ(frame->frameWidth(), 5);
    EXPECT_EQ(frame->palette().color(QPalette::Window), QColor(255, 0, 0));
    EXPECT_TRUE(frame->autoFillBackground());
}

TEST_F(main_window_test, every_widget_has_its_name_text_cell_and_outer_space) {
    const QList<QWidget*> form_children =
        border_frame()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
    ASSERT_EQ(form_children.size(), std::size(form_widgets));
    for (std::size_t order = 0; order < std::size(form_widgets); ++order) {
        const form_widget& expected = form_widgets[order];
        SCOPED_TRACE(expected.name);
        EXPECT_EQ(form_children[order]->objectName(), expected.name) << "creation order";
        QWidget* actual = widget<QWidget>(expected.name);
        ASSERT_NE(actual, nullptr);
        EXPECT_EQ(actual->parentWidget(), border_frame());
        EXPECT_EQ(text_of(actual), expected.text);

        const int index = cell_of(actual);
        ASSERT_GE(index, 0) << "not in the grid";
        int row = -1, column = -1, row_span = 0, column_span = 0;
        form()->getItemPosition(index, &row, &column, &row_span, &column_span);
        EXPECT_EQ(row, expected.row);
        EXPECT_EQ(column, expected.column);
        EXPECT_EQ(row_span, 1);
        EXPECT_EQ(column_span, 1);

        const QRect inner = form()
                                ->cellRect(row, column)
                                .adjusted(expected.horizontal_space, expected.vertical_space,
                                          -expected.horizontal_space, -expected.vertical_space);
        EXPECT_TRUE(inner.contains(actual->geometry()))
            << "the outer space around the widget is smaller than required";
    }
}

TEST_F(main_window_test, outer_space_is_all_the_grid_adds_to_its_widgets) {
    // Each column is exactly as wide as its widest widget plus that widget's outer space, each
    // row exactly as high: the grid has no spacing of its own, and the outer space is as given.
    for (int column = 0; column < 3; ++column) {
        int widest = 0;
        for (const form_widget& entry : form_widgets) {
            if (entry.column == column)
                widest =
                    std::max(widest, geometry_of(entry.name).width() + 2 * entry.horizontal_space);
        }
        EXPECT_EQ(form()->cellRect(0, column).width(), widest) << "column " << column;
    }
    for (int row = 0; row < 5; ++row) {
        int highest = 0;
        for (const form_widget& entry : form_widgets) {
            if (entry.row == row)
                highest =
                    std::max(highest, geometry_of(entry.name).height() + 2 * entry.vertical_space);
        }
        EXPECT_EQ(form()->cellRect(row, 0).height(), highest) << "row " << row;
    }

    for (int column = 1; column < 3; ++column)
        EXPECT_EQ(form()->cellRect(0, column).left(), form()->cellRect(0, column - 1).right() + 1);
    for (int row = 1; row < 5; ++row)
        EXPECT_EQ(form()->cellRect(row, 0).top(), form()->cellRect(row - 1, 0).bottom() + 1);

    // Neighbours stand at least their facing outer spaces apart.
    EXPECT_GE(geometry_of("entry_input").left() - geometry_of("label_input").right() - 1, 20);
    EXPECT_GE(geometry_of("btn_browse").left() - geometry_of("entry_input").right() - 1, 15);
    EXPECT_GE(geometry_of("btn_output").left() - geometry_of("entry_output").right() - 1, 15);
    EXPECT_GE(geometry_of("entry_symbol").top() - geometry_of("entry_input").bottom() - 1, 10);
    EXPECT_GE(geometry_of("btn_convert").top() - geometry_of("entry_output_name").bottom() - 1, 15);
    // The grid starts right inside the border.
    EXPECT_GE(geometry_of("label_input").left() - border_frame()->contentsRect().left(), 10);
    EXPECT_GE(geometry_of("label_input").top() - border_frame()->contentsRect().top(), 5);
}

TEST_F(main_window_test, four_cells_stay_empty) {
    EXPECT_EQ(form()->count(), 11);
    EXPECT_EQ(form()->rowCount(), 5);
    EXPECT_EQ(form()->columnCount(), 3);
    for (const auto& [row, column] : {std::pair{1, 2}, {3, 2}, {4, 0}, {4, 2}})
        EXPECT_EQ(form()->itemAtPosition(row, column), nullptr) << row << ", " << column;
}

TEST_F(main_window_test, fields_start_empty_at_their_width_in_average_characters) {
    const std::pair<const char*, int> widths[] = {
        {"entry_input", 40}, {"entry_symbol", 40}, {"entry_output", 30}, {"entry_output_name", 30}};
    for (const auto& [name, characters] : widths) {
        SCOPED_TRACE(name);
        QLineEdit* entry = field(name);
        EXPECT_EQ(entry->text(), "");
        EXPECT_EQ(entry->width(), characters * entry->fontMetrics().averageCharWidth());

        // A text longer than the field is kept whole.
        const QString long_text(1000, QChar(u'x'));
        entry->setText(long_text);
        EXPECT_EQ(entry->text(), long_text);
    }
}

// Only the output name needs one: its extension is always added, and a typed one would be doubled.
TEST_F(main_window_test, output_name_field_hints_that_the_extension_is_added) {
    QLineEdit* name = field("entry_output_name");
    const QString hint = "name, without .docx";
    EXPECT_EQ(name->placeholderText(), hint);
    EXPECT_EQ(name->text(), "");
    const QMargins margins = name->textMargins();
    EXPECT_LT(name->fontMetrics().horizontalAdvance(hint) + margins.left() + margins.right(),
              name->width())
        << "the hint fits the field whole";
    for (const char* other : {"entry_input", "entry_symbol", "entry_output"})
        EXPECT_EQ(field(other)->placeholderText(), "") << other;
}

TEST_F(main_window_test, program_wide_fields_are_the_window_fields_until_it_closes) {
    EXPECT_EQ(front_end::entry_input, field("entry_input"));
    EXPECT_EQ(front_end::entry_symbol, field("entry_symbol"));
    EXPECT_EQ(front_end::entry_output, field("entry_output"));
    EXPECT_EQ(front_end::entry_output_name, field("entry_output_name"));
    root.reset();
    EXPECT_TRUE(front_end::entry_input.isNull());
    EXPECT_TRUE(front_end::entry_output_name.isNull());
}

TEST_F(main_window_test, each_label_names_its_field) {
    const std::pair<const char*, const char*> pairs[] = {
        {"label_input", "entry_input"},
        {"label_symbol", "entry_symbol"},
        {"label_output", "entry_output"},
        {"label_output_name", "entry_output_name"}};
    for (const auto& [label, entry] : pairs)
        EXPECT_EQ(widget<QLabel>(label)->buddy(), field(entry)) << label;
}

TEST_F(main_window_test, widgets_keep_the_platform_look) {
    // A style sheet would cascade to the children and replace their native drawing.
    EXPECT_TRUE(qApp->styleSheet().isEmpty());
    EXPECT_TRUE(root->styleSheet().isEmpty());
    for (const QWidget* child : root->findChildren<QWidget*>())
        EXPECT_TRUE(child->styleSheet().isEmpty()) << child->objectName().toStdString();
    for (const char* name : field_names) {
        const QPalette platform = QApplication::palette(field(name));
        EXPECT_EQ(field(name)->palette().color(QPalette::Base), platform.color(QPalette::Base))
            << name;
        EXPECT_EQ(field(name)->palette().color(QPalette::Text), platform.color(QPalette::Text))
            << name;
    }
    for (const char* name : {"btn_browse", "btn_output", "btn_convert"}) {
        auto* button = widget<QPushButton>(name);
        const QPalette platform = QApplication::palette(button);
        EXPECT_EQ(button->palette().color(QPalette::Button), platform.color(QPalette::Button))
            << name;
        EXPECT_FALSE(button->autoFillBackground()) << name;
    }
}

TEST_F(main_window_test, drawn_window_is_black_around_a_red_panel) {
    const QImage image = root->grab().toImage();
    const QRect frame = border_frame()->geometry();
    EXPECT_EQ(frame, root->rect().adjusted(10, 10, -10, -10));
    const auto colour_at = [&](int x, int y) { return QColor(image.pixel(x, y)); };

    for (const QPoint margin :
         {QPoint(0, 0), QPoint(9, 9), QPoint(root->width() - 1, 5), QPoint(5, root->height() - 1)})
        EXPECT_EQ(colour_at(margin.x(), margin.y()), QColor(Qt::black))
            << margin.x() << ", " << margin.y();
    // The border is shaded, not red: the panel looks pressed in.
    EXPECT_NE(colour_at(frame.left() + 2, frame.center().y()), QColor(Qt::red));
    EXPECT_NE(colour_at(frame.right() - 2, frame.center().y()), QColor(Qt::red));
    // Inside the border and outside every widget's outer space.
    EXPECT_EQ(colour_at(frame.left() + 6, frame.top() + 6), QColor(Qt::red));
    EXPECT_EQ(colour_at(frame.right() - 6, frame.bottom() - 6), QColor(Qt::red));
    // The fields are not painted red.
    const QRect entry = field("entry_input")->geometry().translated(frame.topLeft());
    EXPECT_NE(colour_at(entry.center().x(), entry.center().y()), QColor(Qt::red));
}

TEST_F(main_window_test, growing_window_grows_the_panel_but_not_the_form) {
    std::vector<QSize> sizes_before;
    for (const form_widget& entry : form_widgets)
        sizes_before.push_back(geometry_of(entry.name).size());

    root->resize(root->width() * 2, root->height() * 2);
    settle();

    EXPECT_EQ(border_frame()->geometry(), root->rect().adjusted(10, 10, -10, -10));
    for (std::size_t index = 0; index < std::size(form_widgets); ++index)
        EXPECT_EQ(geometry_of(form_widgets[index].name).size(), sizes_before[index])
            << form_widgets[index].name;
    const QImage image = root->grab().toImage();
    EXPECT_EQ(QColor(image.pixel(root->width() - 5, root->height() - 5)), QColor(Qt::black));
    EXPECT_EQ(QColor(image.pixel(root->width() - 17, root->height() - 17)), QColor(Qt::red));
}

TEST_F(main_window_test, return_or_enter_in_a_field_starts_nothing) {
    for (const char* name : {"btn_browse", "btn_output", "btn_convert"}) {
        EXPECT_FALSE(widget<QPushButton>(name)->isDefault()) << name;
        EXPECT_FALSE(widget<QPushButton>(name)->autoDefault()) << name;
    }
    // With every field empty, a run of convert_docx would fail and show the warning box.
    for (const char* name : field_names) {
        QLineEdit* entry = field(name);
        entry->setFocus();
        QTest::keyClick(entry, Qt::Key_Return);
        QTest::keyClick(entry, Qt::Key_Enter);
    }
    EXPECT_TRUE(open_file_filters.empty());
    EXPECT_EQ(directory_dialogs, 0);
    EXPECT_TRUE(information_boxes.empty());
    EXPECT_TRUE(warning_boxes.empty());
    EXPECT_EQ(diagnostics(), "");
}

// Drags the data onto the widget and drops it there, as another program would; gives back
// whether the widget took the drop.
bool drop_onto(QWidget* target, const QMimeData& data) {
    const QPoint inside = target->rect().center();
    QDragEnterEvent enter(inside, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &enter);
    if (!enter.isAccepted())
        return false;
    QDropEvent drop(inside, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &drop);
    return drop.isAccepted();
}

// What a file manager drags: the files' URLs, as a list and as text.
void offer_files(QMimeData& data, const QList<QUrl>& urls) {
    data.setUrls(urls);
    QStringList texts;
    for (const QUrl& url : urls)
        texts.append(url.toString());
    data.setText(texts.join('\n'));
}

TEST_F(main_window_test, only_the_path_fields_take_dropped_files) {
    test_support::temp_dir scratch;
    const fs::path folder = scratch / "my folder";
    fs::create_directory(folder);
    const fs::path file = folder / "notes 1.docx";
    test_support::write_file(file, "");
    const QString file_path = QString::fromStdString(file.string());
    const QString folder_path = QString::fromStdString(folder.string());
    const QUrl dropped_file = QUrl::fromLocalFile(file_path);
    const QUrl dropped_folder = QUrl::fromLocalFile(folder_path);
    const QUrl web_address("https://example.org/a.docx");

    struct drop_case {
        const char* field;
        QUrl dropped;
        bool taken;
        QString text_after; // every field held "typed" before
    };
    const drop_case cases[] = {
        {"entry_input", dropped_file, true, file_path},
        {"entry_input", dropped_folder, true, folder_path},
        {"entry_input", web_address, false, "typed"},
        {"entry_symbol", dropped_file, false, "typed"},
        {"entry_symbol", dropped_folder, false, "typed"},
        {"entry_output", dropped_file, true, folder_path},
        {"entry_output", dropped_folder, true, folder_path},
        {"entry_output", web_address, false, "typed"},
        {"entry_output_name", dropped_file, false, "typed"},
        {"entry_output_name", dropped_folder, false, "typed"},
    };
    for (const drop_case& entry : cases) {
        SCOPED_TRACE(std::string(entry.field) + " <- " + entry.dropped.toString().toStdString());
        fill_fields("typed", "typed", "typed", "typed");
        QMimeData data;
        offer_files(data, {entry.dropped});
        EXPECT_EQ(drop_onto(field(entry.field), data), entry.taken);
        for (const char* name : field_names)
            EXPECT_EQ(field(name)->text(),
                      name == std::string(entry.field) ? entry.text_after : QString("typed"))
                << name;
    }

    // Of several files, the first counts.
    fill_fields("", "", "", "");
    QMimeData several;
    offer_files(several, {dropped_file,
                          QUrl::fromLocalFile(QString::fromStdString(scratch.path().string()))});
    EXPECT_TRUE(drop_onto(front_end::entry_output, several));
    EXPECT_EQ(front_end::entry_output->text(), folder_path);
}

TEST_F(main_window_test, dropped_text_goes_into_any_field_as_text) {
    for (const char* name : field_names) {
        SCOPED_TRACE(name);
        fill_fields("", "", "", "");
        QMimeData data;
        data.setText("§ 5");
        EXPECT_TRUE(drop_onto(field(name), data));
        EXPECT_EQ(field(name)->text(), "§ 5");
    }
}

// Finder's "Open With" and a document dropped on the Dock icon reach the program as this event.
void open_from_finder(const QUrl& document) {
    QFileOpenEvent event(document);
    QCoreApplication::sendEvent(QCoreApplication::instance(), &event);
}

TEST_F(main_window_test, document_opened_from_finder_fills_the_input_field_and_starts_nothing) {
    test_support::temp_dir scratch;
    const fs::path file = scratch / "notes 1.docx";
    test_support::write_file(file, "");
    const QString file_path = QString::fromStdString(file.string());

    fill_fields("typed", "§", "out", "list");
    open_from_finder(QUrl::fromLocalFile(file_path));
    EXPECT_EQ(field_texts(), (std::vector<QString>{file_path, "§", "out", "list"}));

    // A second document replaces the first, as a second drop would.
    const QString other_path = QString::fromStdString((scratch / "other.docx").string());
    open_from_finder(QUrl::fromLocalFile(other_path));
    EXPECT_EQ(front_end::entry_input->text(), other_path);

    // A web address names no file to read.
    open_from_finder(QUrl("https://example.org/a.docx"));
    EXPECT_EQ(front_end::entry_input->text(), other_path);

    EXPECT_TRUE(open_file_filters.empty());
    EXPECT_TRUE(information_boxes.empty());
    EXPECT_TRUE(warning_boxes.empty());
    EXPECT_EQ(diagnostics(), "");

    // With the window gone, the event reaches no field.
    root.reset();
    open_from_finder(QUrl::fromLocalFile(file_path));
}

// Relative luminance and contrast ratio as the Web Content Accessibility Guidelines define them.
double luminance(QColor colour) {
    const auto linear = [](double channel) {
        return channel <= 0.04045 ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * linear(colour.redF()) + 0.7152 * linear(colour.greenF()) +
           0.0722 * linear(colour.blueF());
}

double contrast(QColor one, QColor other) {
    const double first = luminance(one), second = luminance(other);
    return (std::max(first, second) + 0.05) / (std::min(first, second) + 0.05);
}

TEST_F(main_window_test, keyboard_focus_on_a_button_stands_out_from_the_panel) {
    root->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(root.get()));
    // Each button comes right after a field in the order that Tab follows.
    const std::pair<const char*, const char*> tab_from[] = {
        {"entry_input", "btn_browse"},
        {"entry_output", "btn_output"},
        {"entry_output_name", "btn_convert"},
    };
    for (const auto& [field_before, name] : tab_from) {
        SCOPED_TRACE(name);
        auto* button = widget<QPushButton>(name);
        // The button with the panel around it, inside the button's outer space.
        const QRect area = button->geometry().adjusted(-4, -4, 4, 4);
        field(field_before)->setFocus();
        const QImage unfocused = border_frame()->grab(area).toImage();
        QTest::keyClick(field(field_before), Qt::Key_Tab);
        ASSERT_EQ(QApplication::focusWidget(), button);
        const QImage focused = border_frame()->grab(area).toImage();
        ASSERT_EQ(focused.size(), unfocused.size());

        // A pixel shows the focus when it changed clearly and stands out against the panel by
        // the 3:1 that the guidelines ask of a control's parts.
        const auto shows_focus = [&](int x, int y) {
            const QColor now = focused.pixelColor(x, y);
            return contrast(now, unfocused.pixelColor(x, y)) >= 1.5 &&
                   contrast(now, QColor(Qt::red)) >= 3;
        };
        // Such pixels run along all four sides of the button: they are found in the upper and
        // in the lower half of the area at nearly every column the button spans, and in its left
        // and right half at nearly every row.
        int top = 0, bottom = 0, left = 0, right = 0;
        const int width = focused.width(), height = focused.height();
        for (int x = 0; x < width; ++x) {
            bool in_top = false, in_bottom = false;
            for (int y = 0; y < height; ++y)
                (y < height / 2 ? in_top : in_bottom) |= shows_focus(x, y);
            top += in_top;
            bottom += in_bottom;
        }
        for (int y = 0; y < height; ++y) {
            bool in_left = false, in_right = false;
            for (int x = 0; x < width; ++x)
                (x < width / 2 ? in_left : in_right) |= shows_focus(x, y);
            left += in_left;
            right += in_right;
        }
        // The corners are rounded.
        const int corners = 4;
        EXPECT_GE(top, button->width() - corners);
        EXPECT_GE(bottom, button->width() - corners);
        EXPECT_GE(left, button->height() - corners);
        EXPECT_GE(right, button->height() - corners);
    }
}

// Roughly a Mac's system palette in Light or in Dark Mode, whose text is black or white at 85 %.
QPalette system_palette(bool dark) {
    QPalette palette = QApplication::palette();
    const QColor window = dark ? QColor(30, 30, 30) : QColor(236, 236, 236);
    const QColor text = dark ? QColor(255, 255, 255, 217) : QColor(0, 0, 0, 217);
    palette.setColor(QPalette::Window, window);
    palette.setColor(QPalette::WindowText, text);
    palette.setColor(QPalette::Base, dark ? QColor(50, 50, 50) : Qt::white);
    palette.setColor(QPalette::Text, text);
    palette.setColor(QPalette::Button, dark ? QColor(80, 80, 80) : Qt::white);
    palette.setColor(QPalette::ButtonText, text);
    return palette;
}

// The colour that `colour` shows as when drawn over `background`.
QColor over(QColor colour, QColor background) {
    const auto mix = [&](double top, double bottom) {
        return colour.alphaF() * top + (1 - colour.alphaF()) * bottom;
    };
    return QColor::fromRgbF(float(mix(colour.redF(), background.redF())),
                            float(mix(colour.greenF(), background.greenF())),
                            float(mix(colour.blueF(), background.blueF())));
}

TEST_F(main_window_test, labels_keep_their_contrast_on_the_panel_in_a_light_and_a_dark_palette) {
    const QPalette saved = QApplication::palette();
    struct restore_palette {
        const QPalette& saved;
        ~restore_palette() { QApplication::setPalette(saved); }
    } restore{saved};

    struct palette_case {
        const char* what;
        bool built_dark;
        bool switched;
    };
    const palette_case cases[] = {
        {"built in a light palette", false, false},
        {"built in a dark palette", true, false},
        {"switched from light to dark while shown", false, true},
    };
    for (const palette_case& c : cases) {
        SCOPED_TRACE(c.what);
        QApplication::setPalette(system_palette(c.built_dark));
        root = front_end::build_main_window();
        root->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(root.get()));
        if (c.switched)
            QApplication::setPalette(system_palette(true));
        QApplication::processEvents();

        const QColor panel = border_frame()->palette().color(QPalette::Window);
        ASSERT_EQ(panel, QColor(Qt::red));
        for (const char* name :
             {"label_input", "label_symbol", "label_output", "label_output_name"}) {
            SCOPED_TRACE(name);
            auto* label = widget<QLabel>(name);
            const QColor text = over(label->palette().color(label->foregroundRole()), panel);
            EXPECT_GE(contrast(text, panel), 4.5);

            // The text as drawn: the pixel that stands out most from the panel has that contrast.
            const QImage drawn = border_frame()->grab(label->geometry()).toImage();
            double most = 1;
            for (int y = 0; y < drawn.height(); ++y) {
                for (int x = 0; x < drawn.width(); ++x)
                    most = std::max(most, contrast(drawn.pixelColor(x, y), panel));
            }
            EXPECT_GE(most, 4.5);
        }
        // The fields and buttons keep the palette's own colours.
        const QPalette now = QApplication::palette();
        EXPECT_EQ(field("entry_input")->palette().color(QPalette::Text), now.color(QPalette::Text));
        EXPECT_EQ(widget<QPushButton>("btn_browse")->palette().color(QPalette::ButtonText),
                  now.color(QPalette::ButtonText));
    }
}

// What a screen reader finds (VoiceOver on a Mac reads the same tree): every label, field and
// button of the form, in its order, each named; a field by its label, a button by what it does.
TEST_F(main_window_test, accessibility_tree_names_every_field_and_button_in_the_order_of_the_form) {
    std::vector<QAccessibleInterface*> found;
    const std::function<void(QAccessibleInterface*)> walk = [&](QAccessibleInterface* node) {
        const QAccessible::Role role = node->role();
        if (role == QAccessible::StaticText || role == QAccessible::EditableText ||
            role == QAccessible::Button)
            found.push_back(node);
        for (int index = 0; index < node->childCount(); ++index)
            walk(node->child(index));
    };
    QAccessibleInterface* window = QAccessible::queryAccessibleInterface(root.get());
    ASSERT_NE(window, nullptr);
    walk(window);

    struct accessible {
        const char* widget;
        QAccessible::Role role;
        const char* name;
    };
    const accessible expected[] = {
        {"label_input", QAccessible::StaticText, "Input DOCX Path:"},
        {"entry_input", QAccessible::EditableText, "Input DOCX Path:"},
        {"btn_browse", QAccessible::Button, "Browse for the input document"},
        {"label_symbol", QAccessible::StaticText, "Symbol to Search:"},
        {"entry_symbol", QAccessible::EditableText, "Symbol to Search:"},
        {"label_output", QAccessible::StaticText, "Output Directory:"},
        {"entry_output", QAccessible::EditableText, "Output Directory:"},
        {"btn_output", QAccessible::Button, "Browse for the output folder"},
        {"label_output_name", QAccessible::StaticText, "Output File Name:"},
        {"entry_output_name", QAccessible::EditableText, "Output File Name:"},
        {"btn_convert", QAccessible::Button, "Extract Sentences"},
    };
    ASSERT_EQ(found.size(), std::size(expected));
    for (std::size_t order = 0; order < std::size(expected); ++order) {
        const accessible& entry = expected[order];
        SCOPED_TRACE(entry.widget);
        QAccessibleInterface* node = found[order];
        EXPECT_EQ(node->object(), widget<QWidget>(entry.widget)) << "order of the form";
        EXPECT_EQ(node->role(), entry.role);
        EXPECT_EQ(node->text(QAccessible::Name), entry.name);
        EXPECT_FALSE(node->state().invisible);
        if (entry.role == QAccessible::EditableText) {
            // The label is announced as the field's title.
            const auto labels = node->relations(QAccessible::Label);
            ASSERT_EQ(labels.size(), 1);
            EXPECT_EQ(labels.front().first, found[order - 1]);
        }
    }
    // What the buttons show stays as it was.
    EXPECT_EQ(widget<QPushButton>("btn_browse")->text(), "Browse");
    EXPECT_EQ(widget<QPushButton>("btn_output")->text(), "Browse");
}

} // namespace
