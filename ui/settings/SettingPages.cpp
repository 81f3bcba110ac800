// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/settings/SettingPages.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include <algorithm>
#include <string>
#include <vector>

#include "home/SettingViewModel.h"
#include "ui/base/QD_Color.h"
#include "ui/base/Resources.h"
#include "ui/base/TextStyle.h"
#include "ui/settings/ChoicePicker.h"
#include "ui/settings/FolderRow.h"
#include "ui/widgets/Labels.h"
#include "ui/widgets/ToggleSwitch.h"

namespace velorin::ui {
namespace {

using Model = SettingViewModel;
using Entries = std::vector<ChoicePicker::Entry>;

// Builds the settings pages as columns of controls wired to one model. Pointers to a property's
// getter, setter and change signal go to helpers such as boundPicker(), which make the control and
// connect it both ways. A choice goes to the setter, and the change signal brings the model's
// value back to the control, which is also filled once while the page is built. The lambdas hold
// the model by reference, so it must outlive the pages.
constexpr int kPageSpacing = 8;
// Below a page's last control, as much room as above its first heading.
constexpr int kPageBottom = 20;
const QSize kLetterPicker(50, 32);
const QSize kChoicePicker(180, 32);
const QSize kDelayPicker(238, 32);

QLabel* bodyText(const QString& text, const QColor& colour, QWidget* parent) {
    return textLabel(text, ui::font(TextStyle::body), colour, parent);
}

// A page: a column aligned to the leading edge.
QVBoxLayout* pageColumn(QWidget* page, QMargins margins) {
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(margins);
    column->setSpacing(kPageSpacing);
    column->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    return column;
}

// The padding is a spacer ahead of the label. With 0 no spacer is added, and only the column's
// spacing of 8 parts the heading from the control above.
void addHeading(QVBoxLayout* column, const char* key, int paddingTop, QWidget* page) {
    if (paddingTop > 0) column->addSpacing(paddingTop);
    column->addWidget(bodyText(Resources::text(key), QD_Color::qd_white(), page));
}

// The 26 letters, tagged with their positions 1 to 26.
Entries letterEntries() {
    Entries entries;
    // Code points 65 to 90 are A to Z, and taking off 64 gives the tag: C is 67 and gets 3.
    // fromUcs4() needs the length 1 because a lone scalar has no terminator.
    for (char32_t scalar = 65; scalar <= 90; ++scalar)
        entries.push_back({QString::fromUcs4(&scalar, 1), static_cast<int>(scalar) - 64});
    return entries;
}

// A model's format table as it is listed: greatest key first, keys unlocalized.
Entries formatEntries(const std::map<std::string, int>& table) {
    std::vector<std::pair<std::string, int>> pairs(table.begin(), table.end());
    // The map yields its keys in ascending order, so they are sorted again the other way. Strings
    // compare byte by byte: a key "mp4" would be listed before "mov", since p is greater than o.
    std::sort(pairs.begin(), pairs.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    Entries entries;
    for (const auto& [key, tag] : pairs) entries.push_back({QString::fromStdString(key), tag});
    return entries;
}

Entries localizedEntries(std::initializer_list<std::pair<const char*, int>> keys) {
    Entries entries;
    // Only the text depends on the key's translation; the tag is what the model receives, so
    // wording can change without touching a stored choice.
    for (const auto& [key, tag] : keys) entries.push_back({Resources::text(key), tag});
    return entries;
}

// The tags are the numbers the model holds for these choices, so they must stay put when entries
// are reordered or added. They start at 1: a model value of 0 matches no entry and leaves the
// picker blank.
Entries resolutionEntries() { return localizedEntries({{"720P", 1}, {"1080P", 2}, {"4K", 3}}); }
Entries delayEntries() { return localizedEntries({{"immediate", 1}, {"three_second", 2}, {"five_second", 3}}); }

using Getter = const int& (Model::*)() const;
using Setter = void (Model::*)(int);
using Changed = void (Model::*)();

// Makes a picker for one integer property of the model. The getter, setter and signal must belong
// to the same property: all integer properties share these pointer types, so the compiler accepts
// a mixed set.
ChoicePicker* boundPicker(Model& model, const Entries& entries, QSize size, Getter get, Setter set, Changed changed,
                          const char* name, QWidget* page) {
    auto* picker = new ChoicePicker(entries, size, page);
    picker->setObjectName(QString::fromLatin1(name));
    // The member pointers are copied into the lambdas, so they stay usable after this function
    // returns. bind() also shows the current value before it returns.
    picker->bind(&model, changed, [&model, get] { return (model.*get)(); }, [&model, set](int tag) { (model.*set)(tag); });
    return picker;
}

// The key serves twice, for the label's text and as the picker's object name, so changing it
// affects both.
void addShortcutRow(QVBoxLayout* column, Model& model, const char* key, Getter get, Setter set, Changed changed,
                    QWidget* page) {
    auto* row = new QHBoxLayout;
    row->setSpacing(kPageSpacing);
    row->addWidget(bodyText(Resources::text(key), QD_Color::qd_white_1(), page));
    // Takes the spare width, which keeps the label at the leading edge and moves the modifier text
    // and the picker to the trailing one.
    row->addStretch(1);
    row->addWidget(bodyText(Resources::text("ctrl"), QD_Color::qd_white_1(), page));
    row->addWidget(bodyText(Resources::text("add"), QD_Color::qd_white_1(), page));
    auto* picker = boundPicker(model, letterEntries(), kLetterPicker, get, set, changed, key, page);
    picker->setFont(ui::font(TextStyle::body));
    QPalette p = picker->palette();
    p.setColor(QPalette::ButtonText, QD_Color::qd_white_1());
    p.setColor(QPalette::Text, QD_Color::qd_white_1());
    picker->setPalette(p);
    // Popup rows take their text colour from the item's own data ahead of the palette, so each
    // entry gets it too. The foreground role is separate from the one holding the tag, which stays
    // as it was.
    for (int i = 0; i < picker->count(); ++i) picker->setItemData(i, QD_Color::qd_white_1(), Qt::ForegroundRole);
    row->addWidget(picker);
    column->addLayout(row);
}

// Adds a row whose button only asks the model to choose a folder. No path is returned here: a new
// one arrives through the model's change signal, the same way as a change made elsewhere.
FolderRow* addFolderRow(QVBoxLayout* column, Model& model, const std::string& (Model::*get)() const,
                        Changed changed, void (Model::*choose)(), const char* name, QWidget* page) {
    auto* row = new FolderRow([&model, choose] { (model.*choose)(); }, page);
    row->setObjectName(QString::fromLatin1(name));
    auto show = [&model, get, row] { row->pathBox()->setPath(QString::fromStdString((model.*get)())); };
    // The row is the connection's context, so deleting the page with its row also ends the updates
    // and the captured pointer is not used afterwards.
    QObject::connect(&model, changed, row, show);
    // The signal reports later changes only; this call fills in the path held now.
    show();
    column->addWidget(row);
    return row;
}

}  // namespace

QWidget* makeShortcutPage(Model& model, QWidget* parent) {
    auto* page = new QWidget(parent);
    page->setObjectName(QStringLiteral("shortcutPage"));
    auto* column = pageColumn(page, QMargins(16, 0, 80, kPageBottom));
    // Replaces the leading alignment set by pageColumn(): without a horizontal alignment the
    // column spans the page, giving the stretch in each row its room.
    column->setAlignment(Qt::AlignTop);
    addHeading(column, "shortcut_settings", 20, page);
    addShortcutRow(column, model, "reocrd", &Model::recordStartSelection, &Model::setRecordStartSelection,
                   &Model::recordStartSelectionChanged, page);
    addShortcutRow(column, model, "stop_record", &Model::recordStopSelection, &Model::setRecordStopSelection,
                   &Model::recordStopSelectionChanged, page);
    addShortcutRow(column, model, "snapshot", &Model::snapshotStartSelection, &Model::setSnapshotStartSelection,
                   &Model::snapshotStartSelectionChanged, page);
    // Takes the height left over, so the rows keep their spacing at the top when the page is
    // taller than they need.
    column->addStretch(1);
    return page;
}

QWidget* makeRecordPage(Model& model, QWidget* parent) {
    auto* page = new QWidget(parent);
    page->setObjectName(QStringLiteral("recordPage"));
    auto* column = pageColumn(page, QMargins(16, 20, 0, kPageBottom));
    addHeading(column, "record_path", 20, page);
    addFolderRow(column, model, &Model::recordFolder, &Model::recordFolderChanged, &Model::chooseRecordFolder,
                 "recordFolder", page);
    addHeading(column, "record_resolution", 20, page);
    column->addWidget(boundPicker(model, resolutionEntries(), kChoicePicker, &Model::recordResolutionSelection,
                                  &Model::setRecordResolutionSelection, &Model::recordResolutionSelectionChanged,
                                  "recordResolution", page));
    addHeading(column, "recording_format", 0, page);
    // The format table is read once, here; a later change to it shows when the page is next built.
    // The tags are the table's values, not list positions.
    column->addWidget(boundPicker(model, formatEntries(model.recordFormats), kChoicePicker,
                                  &Model::recordFormatSelection, &Model::setRecordFormatSelection,
                                  &Model::recordFormatSelectionChanged, "recordFormat", page));
    // A recording starts at once: the delay counts down before a paused one goes on.
    addHeading(column, "record_resume_delay", 0, page);
    // Uses the same entries and tags as the delay on the snapshot page, so a change to
    // delayEntries() affects both.
    column->addWidget(boundPicker(model, delayEntries(), kDelayPicker, &Model::recordDelaySelection,
                                  &Model::setRecordDelaySelection, &Model::recordDelaySelectionChanged, "recordDelay",
                                  page));
    column->addStretch(1);
    return page;
}

QWidget* makeSnapshotPage(Model& model, QWidget* parent) {
    auto* page = new QWidget(parent);
    page->setObjectName(QStringLiteral("snapshotPage"));
    auto* column = pageColumn(page, QMargins(16, 20, 0, kPageBottom));
    addHeading(column, "snapshot_path", 20, page);
    addFolderRow(column, model, &Model::snapshotFolder, &Model::snapshotFolderChanged, &Model::chooseSnapshotFolder,
                 "snapshotFolder", page);
    addHeading(column, "snapshot_format", 0, page);
    column->addWidget(boundPicker(model, formatEntries(model.snapshotFormats), kChoicePicker,
                                  &Model::snapshotFormatSelection, &Model::setSnapshotFormatSelection,
                                  &Model::snapshotFormatSelectionChanged, "snapshotFormat", page));
    addHeading(column, "recording_delay_settting", 0, page);
    column->addWidget(boundPicker(model, delayEntries(), kDelayPicker, &Model::snapshotDelaySelection,
                                  &Model::setSnapshotDelaySelection, &Model::snapshotDelaySelectionChanged,
                                  "snapshotDelay", page));
    addHeading(column, "snapshot_sound", 0, page);

    auto* soundRow = new QHBoxLayout;
    soundRow->setSpacing(kPageSpacing);
    auto* toggle = new ToggleSwitch(page);
    toggle->setObjectName(QStringLiteral("snapshotSound"));
    // The model's value is what the switch shows; a click toggles the model.
    auto show = [&model, toggle] {
        // Without the blocker, showing the model's value would send out the switch's own change
        // signals as if the user had acted.
        const QSignalBlocker quiet(toggle);
        toggle->setChecked(model.snapshotSound());
    };
    QObject::connect(&model, &Model::snapshotSoundChanged, toggle, show);
    // The new value is derived from the model, not from the switch: with true in the model a click
    // writes false, whatever the switch shows at that moment.
    QObject::connect(toggle, &ToggleSwitch::clicked, &model, [&model] { model.setSnapshotSound(!model.snapshotSound()); });
    show();
    soundRow->addWidget(toggle);
    soundRow->addWidget(bodyText(Resources::text("snapshot_sound_open_notify"), QD_Color::qd_white_1(), page));
    soundRow->addStretch(1);
    column->addLayout(soundRow);
    column->addStretch(1);
    return page;
}

}  // namespace velorin::ui
