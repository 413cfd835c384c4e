/*
 * Builds the amplifier, battery and ambient-sound groups of the status window and adapts them to a
 * record. The builders create widgets without values and name each by its numeric id.
 * ApplyDunmericRules later finds them by those names and sets what depends on the unit: the
 * voltage range, whether the ambient group is enabled, and the amplifier columns. It fills in no
 * measured values, apart from clearing the ambient level when the rules ask for it.
 */
#include "station/controllers/ui/dunmeric_status_panels.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QProgressBar>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "platform/text.h"
#include "station/controllers/voice_siren_status.h"
#include "station/controllers/voice_siren_window_rules.h"
#include "station/core/rtu_record.h"
#include "station/core/ui/status_list_colors.h"
#include "station/core/ui/ui_text_binding.h"
#include "station/core/ui_strings.h"

namespace dunmeric_ui {
namespace {

// The kText numbers are slots of the UI texts, while the two kGroup numbers are widget ids used as
// object names.
constexpr int kTextStateOfCharge = 1126;
constexpr int kTextVoltage = 646;
constexpr int kTextBattery = 226;
constexpr int kTextAmplifier = 386;
constexpr int kTextAmbientSoundLevel = 955;
constexpr int kGroupAmplifier = 31074;
constexpr int kGroupBattery = 31077;
constexpr int kAmplifierListWidth = 300;
constexpr int kAmplifierListHeight = 180;

// A group whose title is a UI text, renewed after a language change.
QGroupBox* Group(QWidget* parent, int slot) {
  auto* group = new QGroupBox(parent);
  ui_text::BindTitle(group, slot);
  return group;
}
// Builders and findChild calls must both go through this form, or a widget would not be found and
// its rule would be skipped silently.
QString Id(uint32_t id) { return QString::number(id); }
QString FromU16(const std::u16string& text) {
  return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()));
}

QLabel* Label(QWidget* parent, uint32_t id, const QString& text) {
  auto* label = new QLabel(text, parent);
  label->setObjectName(Id(id));
  return label;
}
QLabel* ValueText(QWidget* parent, uint32_t id) {
  QLabel* label = Label(parent, id, QString());
  // The disabled colour is set as well, so a value keeps its colour when ApplyDunmericRules
  // disables its widget.
  QPalette palette = label->palette();
  palette.setColor(QPalette::WindowText, kValueTextColour);
  palette.setColor(QPalette::Disabled, QPalette::WindowText, kValueTextColour);
  label->setPalette(palette);
  // Keeps room for the value while the label is still empty, so the bars do not change width when
  // it arrives.
  label->setMinimumWidth(52);
  return label;
}
QProgressBar* Bar(QWidget* parent, uint32_t id, BarRange range) {
  auto* bar = new QProgressBar(parent);
  bar->setObjectName(Id(id));
  // The range comes first, because QProgressBar ignores a value outside it. Starting at the low
  // end draws the bar empty.
  bar->setRange(range.low, range.high);
  bar->setValue(range.low);
  bar->setTextVisible(false);
  bar->setFixedHeight(14);
  return bar;
}

}  // namespace

QGroupBox* BuildAmplifierGroup(QWidget* parent) {
  auto* group = Group(parent, kTextAmplifier);
  group->setObjectName(Id(kGroupAmplifier));
  auto* list = new QTreeWidget(group);
  list->setObjectName(Id(kAmplifierList));
  list->setRootIsDecorated(false);
  list->setItemsExpandable(false);
  list->setSelectionBehavior(QAbstractItemView::SelectRows);
  list->setAllColumnsShowFocus(true);
  list->setUniformRowHeights(true);
  list->setFrameShape(QFrame::Box);
  // The fixed size takes effect at once, so SetAmplifierColumns gets a width of 300 even before
  // the window is laid out.
  list->setFixedSize(kAmplifierListWidth, kAmplifierListHeight);
  list->header()->setStretchLastSection(false);
  // No columns are set here, since their number and widths depend on the record.
  InstallStatusListColors(list);
  auto* layout = new QVBoxLayout(group);
  layout->addWidget(list);
  return group;
}

QGroupBox* BuildBatteryGroup(QWidget* parent) {
  auto* group = Group(parent, kTextBattery);
  group->setObjectName(Id(kGroupBattery));
  auto* grid = new QGridLayout(group);
  QLabel* voltage = Label(group, kBatteryVoltageCaption, QString());
  ui_text::BindLabel(voltage, kTextVoltage);
  grid->addWidget(voltage, 0, 0);
  // Only a starting range; ApplyDunmericRules replaces it with the one for the unit.
  grid->addWidget(Bar(group, kBatteryVoltageBar, {0, 3500}), 0, 1);
  grid->addWidget(ValueText(group, kBatteryVoltageText), 0, 2);
  for (int k = 0; k < 4; ++k) {
    QLabel* caption = Label(group, kChargeCaptions[k], QString());
    // The caption joins a UI text and a number, so it needs a function of its own instead of
    // BindLabel. It captures k by value because it can run again after the loop: k = 2 gives the
    // text followed by 3, in grid row 3.
    ui_text::Bind(caption, [caption, k] {
      caption->setText(FromU16(platform::FormatW(u"%s %d", u_strings[kTextStateOfCharge], k + 1)));
    });
    grid->addWidget(caption, k + 1, 0);
    grid->addWidget(Bar(group, kChargeBars[k], kChargeBarRange), k + 1, 1);
    grid->addWidget(ValueText(group, kChargeTexts[k]), k + 1, 2);
  }
  grid->setColumnStretch(1, 1);
  return group;
}

QGroupBox* BuildAmbientGroup(QWidget* parent) {
  auto* group = Group(parent, kTextAmbientSoundLevel);
  group->setObjectName(Id(kAmbientGroup));
  auto* grid = new QGridLayout(group);
  // The bar spans three columns so that the scale labels sit under its two ends, with the
  // stretched middle column holding them apart. The labels are fixed texts and do not follow a
  // change of kAmbientBarRange.
  grid->addWidget(Bar(group, kAmbientBar, kAmbientBarRange), 0, 0, 1, 3);
  grid->addWidget(ValueText(group, kAmbientText), 0, 3);
  grid->addWidget(Label(group, kAmbientScaleLow, QStringLiteral("40")), 1, 0, Qt::AlignLeft);
  grid->addWidget(Label(group, kAmbientScaleHigh, QStringLiteral("80")), 1, 2, Qt::AlignRight);
  grid->setColumnStretch(1, 1);
  return group;
}

void SetAmplifierColumns(QTreeWidget* list, const RtuRecord& rec) {
  // A findChild that found no list passes null, which is accepted here.
  if (list == nullptr) return;
  const int width = list->width() > 0 ? list->width() : list->sizeHint().width();
  const std::vector<StatusListColumn> columns = DunmericAmplifierColumns(rec, width);
  // Needed when a record has fewer columns than the one before, because setHeaderLabels can add
  // columns but does not remove them.
  list->setColumnCount(static_cast<int>(columns.size()));
  QStringList titles;
  for (const StatusListColumn& c : columns) titles << FromU16(c.title);
  list->setHeaderLabels(titles);
  for (size_t i = 0; i < columns.size(); ++i) {
    const int column = static_cast<int>(i);
    list->header()->resizeSection(column, columns[i].width);
    // Set in both cases, since the header item keeps its alignment from an earlier record and a
    // column may have been centred then.
    list->headerItem()->setTextAlignment(column, columns[i].centred ? Qt::AlignCenter : Qt::AlignLeft | Qt::AlignVCenter);
  }
}

void ApplyDunmericRules(QWidget* window, const RtuRecord& rec) {
  if (window == nullptr) return;
  if (auto* bar = window->findChild<QProgressBar*>(Id(kBatteryVoltageBar))) {
    const BarRange range = DunmericBatteryBarRange(rec);
    // A current value outside the new range resets the bar, so the range has to be applied before
    // the value is set.
    bar->setRange(range.low, range.high);
  }
  const DunmericAmbientState ambient = DunmericAmbient(rec);
  // The children are switched along with their group. One disabled by its own call stays disabled
  // when only the group is enabled again, so both directions use the same list.
  for (uint32_t id : {kAmbientGroup, kAmbientBar, kAmbientScaleLow, kAmbientScaleHigh, kAmbientText}) {
    if (auto* w = window->findChild<QWidget*>(Id(id))) w->setEnabled(ambient.enabled);
  }
  if (auto* bar = window->findChild<QProgressBar*>(Id(kAmbientBar))) {
    bar->setRange(kAmbientBarRange.low, kAmbientBarRange.high);
    if (ambient.reset) bar->reset();  // drawn empty (a value below the range would be ignored)
  }
  // Without a reset the level text stays as it was.
  if (ambient.reset) {
    if (auto* level = window->findChild<QLabel*>(Id(kAmbientText))) level->setText(FromU16(ambient.levelText));
  }
  SetAmplifierColumns(window->findChild<QTreeWidget*>(Id(kAmplifierList)), rec);
}

}  // namespace dunmeric_ui
