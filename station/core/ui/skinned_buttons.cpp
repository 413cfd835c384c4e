/*
 * Paints buttons with a gradient look read from a small text file of key=value lines. The state of
 * each button sits in a Skin object, a child of the button that intercepts its paint events, and
 * the functions look it up there on every call. SubclassButton must come before LoadTemplate and
 * the other skin settings, which otherwise have no effect. Settings made before a template is
 * loaded are kept, but the button paints natively until then. Containers are marked with dynamic
 * properties, and releasing one removes the skins of all buttons inside it.
 */
#include "station/core/ui/skinned_buttons.h"

#include <QAbstractButton>
#include <QEvent>
#include <QFile>
#include <QLinearGradient>
#include <QPainter>
#include <QPalette>
#include <QPixmap>
#include <QVariant>
#include <QWidget>

#include <algorithm>
#include <array>
#include <optional>

namespace skin {
namespace {

constexpr const char* kSkinName = "ossary_skin";
constexpr const char* kContainerFlag = "ossary_skin_container";
constexpr const char* kContainerPalette = "ossary_skin_palette";
constexpr size_t kMaxCaption = 256;

// Red is the low byte here, the reverse of the template files' order.
QColor FromRef(COLORREF c) { return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF); }

// Takes exactly six characters as RRGGBB: FF8000 gives red 255, green 128, blue 0. A short form
// such as FFF is refused.
std::optional<QColor> ParseHex(const QString& value) {
  bool ok = false;
  const uint32_t rgb = value.trimmed().toUInt(&ok, 16);
  if (!ok || value.trimmed().size() != 6) return std::nullopt;
  return QColor((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF);
}

struct Look {
  QColor face{0xE8, 0xE8, 0xE8};
  QColor face2;  // invalid: face darkened
  QColor text{Qt::black};
  int rounding = 8;
  bool bold = true;
};

// Per-button skin state, a child of the button that filters its paint events.
class Skin : public QObject {
 public:
  // The button is the parent, so the skin is deleted along with it.
  explicit Skin(QAbstractButton* button) : QObject(button), button_(button) {
    setObjectName(kSkinName);
    button->installEventFilter(this);
  }
  ~Skin() override {
    if (button_ != nullptr) button_->removeEventFilter(this);
  }

  // Returning true keeps the paint event from the button, so its native look is not drawn. With no
  // template loaded the event goes through and the button paints itself.
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == button_ && event->type() == QEvent::Paint && look_.has_value()) {
      Paint();
      return true;
    }
    return QObject::eventFilter(watched, event);
  }

  QAbstractButton* button_;
  std::optional<Look> look_;  // set once a template was loaded
  std::string templateFile_;
  // Indexed directly by position 1 to 9; slot 0 stays empty.
  std::array<QString, 10> texts_{};
  QPixmap picture_;
  // These take precedence over the template's colours and survive the loading of another template.
  std::optional<QColor> faceOverride_, textOverride_;
  QString fontFace_ = QStringLiteral("Arial");
  int fontTenths_ = 90;

 private:
  void Paint() {
    QPainter p(button_);
    p.setRenderHint(QPainter::Antialiasing);
    const Look& look = *look_;
    const bool down = button_->isDown() || button_->isChecked();
    const bool enabled = button_->isEnabled();
    QColor face = faceOverride_.value_or(look.face);
    // An overridden face also replaces the template's second colour with its own darker shade.
    // darker(135) divides the brightness by 1.35, so the default grey of 232 becomes about 172.
    QColor face2 = faceOverride_.has_value() ? face.darker(135)
                                             : (look.face2.isValid() ? look.face2 : face.darker(135));
    // Comes after the colours are chosen, so a disabled button is grey even with overrides.
    if (!enabled) {
      face = QColor(0xC8, 0xC8, 0xC8);
      face2 = QColor(0xA8, 0xA8, 0xA8);
    }
    // Swapping the ends turns the gradient upside down, which makes the button look pressed.
    if (down) std::swap(face, face2);
    // The half-pixel inset centres the 1-pixel outline on whole pixels and keeps it inside the
    // widget.
    const QRectF r = QRectF(button_->rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QLinearGradient gradient(r.topLeft(), r.bottomLeft());
    gradient.setColorAt(0, face);
    gradient.setColorAt(1, face2);
    p.setPen(QPen(QColor(0x30, 0x30, 0x30), 1));
    p.setBrush(gradient);
    // The template gives the diameter of the corner, so the default 8 becomes a radius of 4.
    const qreal radius = std::clamp(look.rounding, 0, 255) / 2.0;
    p.drawRoundedRect(r, radius, radius);
    if (button_->hasFocus()) {
      p.setPen(QPen(QColor(0x30, 0x30, 0x30), 1, Qt::DotLine));
      p.setBrush(Qt::NoBrush);
      p.drawRoundedRect(r.adjusted(3, 3, -3, -3), radius, radius);
    }

    QRect content = button_->rect().adjusted(4, 2, -4, -2);
    // The picture and the caption move with a pressed button; the texts at fixed positions below
    // use the unshifted rectangle and stay put.
    if (down) content.translate(1, 1);
    if (!picture_.isNull()) {
      // Pictures are only ever shrunk. On a button 40 high the content is 36 high: a picture of 48
      // is scaled to 36, while one of 24 keeps its size and starts at 2 + (36 - 24) / 2 = 8.
      const QPixmap scaled = picture_.height() > content.height()
                                 ? picture_.scaledToHeight(content.height(), Qt::SmoothTransformation)
                                 : picture_;
      p.drawPixmap(content.left(), content.top() + (content.height() - scaled.height()) / 2, scaled);
      // The caption is centred in the width that is left beside the picture.
      content.setLeft(content.left() + scaled.width() + 4);
    }
    QFont font(fontFace_);
    font.setPointSizeF(fontTenths_ / 10.0);
    font.setBold(look.bold);
    p.setFont(font);
    p.setPen(enabled ? textOverride_.value_or(look.text) : QColor(0x70, 0x70, 0x70));
    p.drawText(content, Qt::AlignCenter | Qt::TextWordWrap, button_->text());

    QFont small(fontFace_);
    // One point smaller than the caption but at least 6: a caption of 9 points gives 8, one of 6
    // points stays at 6.
    small.setPointSizeF(std::max(6.0, fontTenths_ / 10.0 - 1.0));
    small.setBold(true);
    p.setFont(small);
    // Positions 1 to 3 run along the bottom from left to right and 6 to 8 along the top; 4 is the
    // left middle, 5 the centre and 9 the right middle. Entry 0 only fills the unused slot.
    static constexpr std::array<Qt::Alignment, 10> kAlign = {
        Qt::AlignCenter,
        Qt::AlignLeft | Qt::AlignBottom,    Qt::AlignHCenter | Qt::AlignBottom, Qt::AlignRight | Qt::AlignBottom,
        Qt::AlignLeft | Qt::AlignVCenter,   Qt::AlignCenter,                    Qt::AlignLeft | Qt::AlignTop,
        Qt::AlignHCenter | Qt::AlignTop,    Qt::AlignRight | Qt::AlignTop,      Qt::AlignRight | Qt::AlignVCenter};
    for (size_t pos = 1; pos < texts_.size(); ++pos) {
      if (!texts_[pos].isEmpty()) p.drawText(button_->rect().adjusted(5, 3, -5, -3), kAlign[pos], texts_[pos]);
    }
  }
};

// A null button gives a null skin, so callers need to test only the result.
Skin* FindSkin(const QAbstractButton* button) {
  if (button == nullptr) return nullptr;
  return button->findChild<Skin*>(kSkinName, Qt::FindDirectChildrenOnly);
}

// The limit counts UTF-16 units, and longer text is cut without notice.
QString ToQ(std::u16string_view text) {
  return QString::fromUtf16(text.data(), static_cast<qsizetype>(std::min(text.size(), kMaxCaption)));
}

std::u16string FromQ(const QString& text) {
  const QString cut = text.left(static_cast<qsizetype>(kMaxCaption));
  return std::u16string(reinterpret_cast<const char16_t*>(cut.utf16()), static_cast<size_t>(cut.size()));
}

}  // namespace

bool SubclassContainer(QWidget* dialog) {
  if (dialog == nullptr) return false;
  // The palette is saved on the first call only. Saving it again would take a background set in
  // the meantime for the original.
  if (!dialog->property(kContainerFlag).toBool()) {
    dialog->setProperty(kContainerPalette, QVariant::fromValue(dialog->palette()));
    dialog->setProperty(kContainerFlag, true);
  }
  return true;
}

void UnsubclassContainer(QWidget* dialog) {
  if (dialog == nullptr || !dialog->property(kContainerFlag).toBool()) return;
  // The search covers nested children too, and deleting the null result for a button without a
  // skin does nothing.
  for (QAbstractButton* button : dialog->findChildren<QAbstractButton*>()) delete FindSkin(button);
  // The saved palette has to be read before the next lines remove the properties; setting an
  // invalid QVariant deletes a dynamic property.
  dialog->setPalette(dialog->property(kContainerPalette).value<QPalette>());
  dialog->setProperty(kContainerPalette, QVariant());
  dialog->setProperty(kContainerFlag, QVariant());
}

void SetContainerSetting(QWidget* dialog, int setting, COLORREF value) {
  if (dialog == nullptr || !dialog->property(kContainerFlag).toBool()) return;
  if (setting == kContainerBackground) {
    QPalette palette = dialog->palette();
    palette.setColor(QPalette::Window, FromRef(value));
    dialog->setPalette(palette);
    // A child widget does not fill its own background by default, so the new colour might not show
    // without this.
    dialog->setAutoFillBackground(true);
  }
}

bool IsContainer(const QWidget* dialog) { return dialog != nullptr && dialog->property(kContainerFlag).toBool(); }

bool SubclassButton(QWidget* /*container*/, QAbstractButton* button) {
  if (button == nullptr) return false;
  // A second call keeps the existing skin with its settings.
  if (FindSkin(button) == nullptr) new Skin(button);
  return true;
}

bool LoadTemplate(QAbstractButton* button, const std::string& templateFile) {
  Skin* skin = FindSkin(button);
  if (skin == nullptr) return false;
  QFile file(QString::fromStdString(templateFile));
  if (!file.open(QIODevice::ReadOnly)) return false;
  const QByteArray bytes = file.read(64 * 1024);
  // Starts from the defaults, so keys absent from the file do not inherit values from the previous
  // template. A file that cannot be opened returns before this and leaves the old look in place.
  Look look;
  for (const QByteArray& rawLine : bytes.split('\n')) {
    const QString line = QString::fromUtf8(rawLine).trimmed();
    const qsizetype eq = line.indexOf('=');
    // Skips blank lines, comments, lines without an equals sign and lines with nothing before it.
    if (line.isEmpty() || line.startsWith('#') || eq <= 0) continue;
    const QString key = line.left(eq).trimmed().toLower();
    const QString value = line.mid(eq + 1).trimmed();
    if (key == u"face") {
      // A colour that cannot be parsed leaves the default, here and for the keys below.
      if (auto c = ParseHex(value)) look.face = *c;
    } else if (key == u"face2") {
      if (auto c = ParseHex(value)) look.face2 = *c;
    } else if (key == u"text") {
      if (auto c = ParseHex(value)) look.text = *c;
    } else if (key == u"rounding") {
      bool ok = false;
      const int n = value.toInt(&ok);
      // Out-of-range numbers are clamped, so 300 becomes 255; text that is not a number is
      // ignored.
      if (ok) look.rounding = std::clamp(n, 0, 255);
    } else if (key == u"bold") {
      // Any value but 0 means bold, even an empty one.
      look.bold = value != u"0";
    }
  }
  skin->look_ = look;
  skin->templateFile_ = templateFile;
  button->update();
  return true;
}

bool HasTemplate(const QAbstractButton* button) {
  const Skin* skin = FindSkin(button);
  return skin != nullptr && skin->look_.has_value();
}

std::string TemplateFile(const QAbstractButton* button) {
  const Skin* skin = FindSkin(button);
  return skin == nullptr ? std::string() : skin->templateFile_;
}

void SetCaption(QAbstractButton* button, std::u16string_view caption) {
  if (button == nullptr) return;
  // The caption is the button's own text, so this works without a skin.
  button->setText(ToQ(caption));
}

std::u16string GetCaption(const QAbstractButton* button) {
  return button == nullptr ? std::u16string() : FromQ(button->text());
}

void SetTextOnPos(QAbstractButton* button, int position, std::u16string_view text) {
  Skin* skin = FindSkin(button);
  // Positions outside 1 to 9 are ignored. An empty text clears its position, since painting skips
  // empty ones.
  if (skin == nullptr || position < 1 || position > 9) return;
  skin->texts_[static_cast<size_t>(position)] = ToQ(text);
  button->update();
}

std::u16string TextOnPos(const QAbstractButton* button, int position) {
  const Skin* skin = FindSkin(button);
  if (skin == nullptr || position < 1 || position > 9) return {};
  return FromQ(skin->texts_[static_cast<size_t>(position)]);
}

bool SetPicture(QAbstractButton* button, const std::string& pictureFile) {
  Skin* skin = FindSkin(button);
  if (skin == nullptr) return false;
  QPixmap picture;
  if (!picture.load(QString::fromStdString(pictureFile))) {
    // A picture that fails to load also drops the previous one.
    skin->picture_ = QPixmap();
    return false;
  }
  skin->picture_ = picture;
  button->update();
  return true;
}

void SetSurfaceColors(QAbstractButton* button, COLORREF face, COLORREF text) {
  Skin* skin = FindSkin(button);
  if (skin == nullptr) return;
  skin->faceOverride_ = FromRef(face);
  skin->textOverride_ = FromRef(text);
  button->update();
}

void SetFontText(QAbstractButton* button, const char* faceName, int heightTenths) {
  Skin* skin = FindSkin(button);
  if (skin == nullptr) return;
  // A null or empty face name keeps the current face and a height of 0 or less keeps the current
  // height, so either can be changed alone.
  if (faceName != nullptr && *faceName != '\0') skin->fontFace_ = QString::fromUtf8(faceName);
  if (heightTenths > 0) skin->fontTenths_ = heightTenths;
  button->update();
}

int FontTextHeight(const QAbstractButton* button) {
  const Skin* skin = FindSkin(button);
  // 0 means that there is no skin; a new skin reports 90, which is 9 points.
  return skin == nullptr ? 0 : skin->fontTenths_;
}

}  // namespace skin
