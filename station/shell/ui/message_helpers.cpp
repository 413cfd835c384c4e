/*
 * Gives the coloured message boxes their band and builds the About dialog.
 * ColoredBoxThroughServices arms a caption, text and colour, then asks through the UI services,
 * which need not know about the band. An application-wide event filter recognises the box by that
 * caption and text as it is shown and adds the panel; once the box is answered the entry is
 * disarmed. The mutex guards the armed list, which is used both by the asking code and by the
 * event filter.
 */
#include "station/shell/ui/message_helpers.h"

#include <QApplication>
#include <QFrame>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QPointer>
#include <QSysInfo>
#include <algorithm>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/ui_services.h"
#include "station/core/program_version.h"
#include "station/core/station_globals.h"
#include "station/core/ui/qt_window_registry.h"
#include "station/core/ui/station_icons.h"
#include "station/core/ui_strings.h"

namespace {

constexpr int kBandHeight = 50;

QString FromU16(std::u16string_view text) {
  return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()));
}
QString UiText(int slot) { return QString::fromUtf16(u_strings[slot]); }

// A coloured box that is being asked: the box of the UI services with this
// caption and text gets the band.
struct ArmedBox {
  int id;
  QString caption;
  QString text;
  QColor band;
};

// Paints the lower band of the message boxes that ColoredMessageBox asks for:
// when such a box is shown, a panel of the band colour is put behind its
// buttons along its bottom edge, and kept there as the box is resized.
class BandPainter : public QObject {
 public:
  using QObject::QObject;

  // The returned identifier lets Disarm remove exactly this entry even when two armed boxes have
  // the same caption and text. The first one is 1.
  int Arm(QString caption, QString text, QColor band) {
    std::lock_guard lock(mutex_);
    armed_.push_back({++lastId_, std::move(caption), std::move(text), band});
    return lastId_;
  }
  void Disarm(int id) {
    std::lock_guard lock(mutex_);
    std::erase_if(armed_, [id](const ArmedBox& box) { return box.id == id; });
  }

 protected:
  // Returns false on every path, so the watched widget still gets its event.
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::Show && event->type() != QEvent::Resize) return false;
    auto* box = qobject_cast<QMessageBox*>(watched);
    if (box == nullptr) return false;
    // Looking the band up by name keeps a box that is shown again from getting a second one.
    QWidget* band = box->findChild<QWidget*>(QStringLiteral("ColoredBoxBand"), Qt::FindDirectChildrenOnly);
    // A band is made on Show alone; a Resize that comes earlier finds none and changes nothing.
    if (band == nullptr && event->type() == QEvent::Show) band = MakeBand(box);
    if (band != nullptr) {
      // In a box 200 pixels high the band starts at 150 and fills the last 50 rows over the full
      // width.
      band->setGeometry(0, box->height() - kBandHeight, box->width(), kBandHeight);
      band->lower();  // behind the buttons and the text
    }
    return false;
  }

 private:
  QWidget* MakeBand(QMessageBox* box) {
    QColor colour;
    {
      // The lock covers just the lookup and is released before the widgets are built. If two
      // entries match, the one armed first gives the colour.
      std::lock_guard lock(mutex_);
      const auto it = std::find_if(armed_.begin(), armed_.end(), [box](const ArmedBox& armed) {
        return armed.caption == box->windowTitle() && armed.text == box->text();
      });
      if (it == armed_.end()) return nullptr;
      colour = it->band;
    }
    auto* band = new QWidget(box);
    band->setObjectName(QStringLiteral("ColoredBoxBand"));
    // Without this a plain child widget would not paint the palette's window colour.
    band->setAutoFillBackground(true);
    QPalette palette = band->palette();
    palette.setColor(QPalette::Window, colour);
    band->setPalette(palette);
    // A child added to a parent that is already visible stays hidden until it is shown.
    band->show();
    return band;
  }

  std::mutex mutex_;
  std::vector<ArmedBox> armed_;
  int lastId_ = 0;
};

// The application owns the painter; the QPointer turns null when the painter is deleted, and boxes
// are then asked without a band.
QPointer<BandPainter> g_bandPainter;

// Asks through the UI services; the band painter colours the box they show.
int ColoredBoxThroughServices(HWND owner, std::u16string_view text, std::u16string_view caption, UINT style,
                              int kind) {
  BandPainter* painter = g_bandPainter.data();
  if (painter == nullptr) return platform::MessageBoxU16(owner, text, caption, style);
  const uint32_t c = ColoredBoxBandColour(kind);
  // Red sits in the lowest byte: 0x000080 gives (128, 0, 0), a dark red, and 0x800000 gives (0, 0,
  // 128), navy.
  const int id = painter->Arm(FromU16(caption), FromU16(text), QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF));
  const int answer = platform::MessageBoxU16(owner, text, caption, style);
  // The call above returns once the box is answered. Disarming then keeps a later plain box with
  // the same caption and text from being coloured.
  painter->Disarm(id);
  return answer;
}

// Dialog units of the About dialog's font to pixels.
int Dx(int units) { return units * 3 / 2; }
// Integer division rounds down: the dialog's 311 by 158 units become 466 by 256 pixels.
int Dy(int units) { return units * 13 / 8; }
QRect DialogRect(int x, int y, int width, int height) { return QRect(Dx(x), Dy(y), Dx(width), Dy(height)); }

QLabel* AddLabel(QWidget* parent, int id, const QString& text, QRect rect) {
  auto* label = new QLabel(text, parent);
  label->setObjectName(QString::number(id));
  label->setGeometry(rect);
  return label;
}

}  // namespace

void InstallColoredMessageBox() {
  auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
  if (app == nullptr) return;  // no widgets: the plain box of the UI services
  // A second call keeps the existing painter, so the filter is installed once.
  if (g_bandPainter.isNull()) {
    g_bandPainter = new BandPainter(app);  // goes with the application
    app->installEventFilter(g_bandPainter);
  }
  SetColoredBoxPresenter(&ColoredBoxThroughServices);
}

void UnregisterMainWindowClass() {}

QString BuildCreatedText() {
  // The compiler fills in both macros when it compiles this source file, so the text changes only
  // when this file is built again.
  return QStringLiteral("Created: %1 at %2").arg(QString::fromLatin1(__DATE__), QString::fromLatin1(__TIME__));
}

QString VersionText() {
  static constexpr char kPrefix[] = "Version: ";
  // The prefix has 9 characters, which leaves 247 bytes here: at most 246 characters and the
  // terminator, so the whole text stays within 255.
  char version[256 - (sizeof(kPrefix) - 1)] = {};
  GetOwnFileVersion(version, sizeof(version));
  return QString::fromLatin1(kPrefix) + QString::fromLatin1(version);
}

AboutDialog::AboutDialog(QWidget* parent) : QDialog(parent) {
  setFixedSize(Dx(311), Dy(158));
  auto* icon = new QLabel(this);
  icon->setPixmap(StationIconPixmap(463, 32));
  icon->setGeometry(Dx(12), Dy(15), 32, 32);
  auto* frame = new QFrame(this);
  frame->setFrameStyle(QFrame::Box | QFrame::Sunken);
  frame->setGeometry(DialogRect(7, 7, 297, 89));
  // The frame is created after the icon and would cover it, so it goes to the bottom of the stack.
  frame->lower();
  auto* picture = new QLabel(this);
  picture->setPixmap(StationBitmap(256).scaled(Dx(101), Dy(76), Qt::KeepAspectRatio, Qt::SmoothTransformation));
  picture->setGeometry(DialogRect(200, 15, 101, 76));
  AddLabel(this, 1549, VersionText(), DialogRect(41, 15, 95, 8));
  AddLabel(this, 1481, UiText(852), DialogRect(41, 28, 152, 8));
  AddLabel(this, 1574, BuildCreatedText(), DialogRect(41, 41, 152, 8));
  AddLabel(this, 36025, UiText(851), DialogRect(7, 104, 213, 40))->setWordWrap(true);

  auto* info = new QPushButton(UiText(850), this);
  info->setObjectName(QStringLiteral("33001"));
  info->setGeometry(DialogRect(234, 101, 70, 18));
  auto* ok = new QPushButton(UiText(115), this);
  ok->setObjectName(QStringLiteral("1"));
  ok->setGeometry(DialogRect(234, 125, 70, 18));
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
  // The system's information, in a box; the dialog stays open.
  connect(info, &QPushButton::clicked, this, [] {
    const QString text = QStringLiteral("%1\n%2 %3\n%4")
                             .arg(QSysInfo::prettyProductName(), QSysInfo::kernelType(), QSysInfo::kernelVersion(),
                                  QSysInfo::currentCpuArchitecture());
    // The view points into text without copying it, so text must live until the box returns.
    platform::MessageBoxU16(MainWindow, std::u16string_view(reinterpret_cast<const char16_t*>(text.utf16()), text.size()),
                            u_strings[850], MB_OK | MB_ICONINFORMATION);
  });
}

void AboutDialog::showEvent(QShowEvent* event) {
  // The title is set when the dialog is shown; before that it has none from this class.
  setWindowTitle(UiText(50));
  QDialog::showEvent(event);
}

void RunAboutDialog(HWND owner) {
  AboutDialog dialog(shell::WidgetForHandle(owner));
  dialog.exec();
}
