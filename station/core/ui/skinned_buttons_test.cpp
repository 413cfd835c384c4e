/*
 * Exercises the skin functions on real Qt widgets that are never shown: a template's effect is
 * judged from rendered pixels, texts by reading them back, the container colour from the dialog's
 * palette. Each test calls EnsureApp first, since Qt widgets cannot be created without an
 * application object. The dialog is declared before its buttons, so a child button is destroyed
 * first and the dialog does not delete it a second time.
 */
#include "station/core/ui/skinned_buttons.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QImage>
#include <QPushButton>
#include <QTemporaryDir>
#include <QFile>

// LeakSanitizer calls this hook by name and ignores leaks with fontconfig in their stack; being
// weak, it yields to a strong definition elsewhere in the program.
extern "C" __attribute__((weak)) const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

namespace {

void EnsureApp() {
  // QApplication keeps a reference to argc and uses argv for as long as it lives, so these are
  // static; the object is shared by the tests and not deleted.
  static int argc = 1;
  static char name[] = "core_ui_tests";
  static char* argv[] = {name, nullptr};
  if (QApplication::instance() == nullptr) new QApplication(argc, argv);
}

std::string WriteTemplate(const QTemporaryDir& dir, const char* name, const char* text) {
  const QString path = dir.filePath(QString::fromUtf8(name));
  QFile file(path);
  EXPECT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(text);
  return path.toStdString();
}

QImage Grab(QWidget* w) {
  QImage image(w->size(), QImage::Format_ARGB32);
  // Gives pixels that the widget leaves unpainted a fixed value, so that two grabs can be
  // compared.
  image.fill(Qt::magenta);
  w->render(&image);
  return image;
}

TEST(SkinnedButtons, ATemplateDressesTheButtonAndAMissingOneLeavesItPlain) {
  EnsureApp();
  QTemporaryDir dir;
  const std::string blue = WriteTemplate(dir, "blue.3bt", "face=2040C0\ntext=FFFFFF\nrounding=0\n");
  QDialog dialog;
  QPushButton button(&dialog);
  button.resize(120, 40);
  ASSERT_TRUE(skin::SubclassContainer(&dialog));
  ASSERT_TRUE(skin::SubclassButton(&dialog, &button));

  EXPECT_FALSE(skin::LoadTemplate(&button, dir.filePath("missing.3bt").toStdString()));
  EXPECT_FALSE(skin::HasTemplate(&button));
  const QImage plain = Grab(&button);

  ASSERT_TRUE(skin::LoadTemplate(&button, blue));
  EXPECT_TRUE(skin::HasTemplate(&button));
  EXPECT_EQ(skin::TemplateFile(&button), blue);
  const QImage skinned = Grab(&button);
  EXPECT_NE(plain, skinned);
  // The top of the surface has (nearly: a gradient runs down) the template's face colour.
  const QColor top = skinned.pixelColor(60, 2);
  // 0x20 is 32, so red may lie between 26 and 38.
  EXPECT_NEAR(top.red(), 0x20, 6);
  EXPECT_NEAR(top.green(), 0x40, 6);
  EXPECT_NEAR(top.blue(), 0xC0, 6);

  // A button that was never subclassed takes no template.
  QPushButton other(&dialog);
  EXPECT_FALSE(skin::LoadTemplate(&other, blue));
}

TEST(SkinnedButtons, CaptionAndPositionTextsReadBackAsSet) {
  EnsureApp();
  QDialog dialog;
  QPushButton button(&dialog);
  skin::SubclassButton(&dialog, &button);
  skin::SetCaption(&button, u"WAIL");
  skin::SetTextOnPos(&button, 6, u"01");
  EXPECT_EQ(skin::GetCaption(&button), u"WAIL");
  EXPECT_EQ(skin::TextOnPos(&button, 6), u"01");
  EXPECT_EQ(skin::TextOnPos(&button, 0), u"");
  skin::SetTextOnPos(&button, 10, u"x");  // out of range: ignored
  EXPECT_EQ(skin::TextOnPos(&button, 10), u"");
  // Captions are cut at 256 characters.
  skin::SetCaption(&button, std::u16string(300, u'a'));
  EXPECT_EQ(skin::GetCaption(&button).size(), 256u);
}

TEST(SkinnedButtons, TheContainerColourComesAndGoesWithTheContainer) {
  EnsureApp();
  QDialog dialog;
  // Read before subclassing, as the value that the release must bring back.
  const QColor before = dialog.palette().color(QPalette::Window);
  QPushButton button(&dialog);
  skin::SubclassContainer(&dialog);
  skin::SubclassButton(&dialog, &button);
  skin::SetContainerSetting(&dialog, skin::kContainerBackground, RGB(10, 20, 30));
  EXPECT_EQ(dialog.palette().color(QPalette::Window), QColor(10, 20, 30));
  skin::UnsubclassContainer(&dialog);
  EXPECT_FALSE(skin::IsContainer(&dialog));
  EXPECT_EQ(dialog.palette().color(QPalette::Window), before);
  EXPECT_FALSE(skin::HasTemplate(&button));
}

}  // namespace
