/*
 * Looks the picture up again on each paint and stretches it over the widget, so a new file or a
 * switch of Demo Mode shows with the next repaint.
 */
#include "station/shell/ui/splash.h"

#include <QPainter>

#include "platform/folders.h"
#include "station/core/station_globals.h"
#include "station/core/ui/station_icons.h"

namespace {
constexpr int kDemoSplash = 393;
constexpr int kSplash = 229;
}  // namespace

QImage SplashPicture() {
  const std::string path = platform::JoinPath(platform::ProgramFolder(), "pellidor_splash.bmp");
  QImage picture(QString::fromStdString(path), "BMP");
  if (!picture.isNull()) return picture;
  return StationBitmap(DemoMode.load() != 0 ? kDemoSplash : kSplash).toImage();
}

// The attribute stops Qt from clearing the background first, so paintEvent has to fill the whole
// rectangle on both of its paths.
SplashArea::SplashArea(QWidget* parent) : QWidget(parent) { setAttribute(Qt::WA_OpaquePaintEvent); }

void SplashArea::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  const QImage picture = SplashPicture();
  if (picture.isNull()) {
    painter.fillRect(rect(), Qt::black);
    return;
  }
  painter.drawImage(rect(), picture);
}
