// The picture over the main window's client area, between the toolbar and the
// status bar.
#pragma once

#include <QImage>
#include <QWidget>

// "pellidor_splash.bmp" of the program folder; when it cannot be read,
// bitmap 393 while Demo Mode is on and bitmap 229 otherwise.
QImage SplashPicture();

// The main window's central widget: paints the splash picture stretched
// (smoothly) over its whole area.
class SplashArea : public QWidget {
 public:
  explicit SplashArea(QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent* event) override;
};
