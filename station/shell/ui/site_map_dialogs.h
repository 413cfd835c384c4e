// The small dialogs of the site map window: Add Site (108), Delete Site (109),
// Set Siren Dot Size (124), and the legend window (111).
#pragma once

#include <QDialog>
#include <cstdint>

#include "platform/win_types.h"

class QLineEdit;
class QRadioButton;
class SiteMapWindow;

// Add Site for a click at (x, y): modal; Add places the site through the window.
void RunAddSiteDialog(SiteMapWindow* window, int x, int y);
// Delete Site: modal; Single Site and All Sites act through the window.
void RunDeleteSiteDialog(SiteMapWindow* window);
// Set Siren Dot Size for the current size: modal; Save stores through the window.
void RunDotSizeDialog(SiteMapWindow* window, uint8_t currentSize);
// Closes the legend window when it is open.
void CloseMapLegend();
// The open legend window, for tests; null while closed.
QDialog* OpenMapLegendWindow();

class AddSiteDialog final : public QDialog {
 public:
  AddSiteDialog(SiteMapWindow* window, int x, int y);
  QLineEdit* SiteNumber() const { return number_; }
  void Add();

 private:
  SiteMapWindow* window_;
  int x_, y_;
  QLineEdit* number_;
};

class DeleteSiteDialog final : public QDialog {
 public:
  explicit DeleteSiteDialog(SiteMapWindow* window);
  QLineEdit* SiteNumber() const { return number_; }
  void SingleSite();
  void AllSites();

 private:
  SiteMapWindow* window_;
  QLineEdit* number_;
};

class DotSizeDialog final : public QDialog {
 public:
  DotSizeDialog(SiteMapWindow* window, uint8_t currentSize);
  QRadioButton* Button(int id) const;  // 1301 .. 1311
  void Save();

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  SiteMapWindow* window_;
  QRadioButton* buttons_[11] = {};
};

class MapLegendWindow final : public QDialog {
 public:
  explicit MapLegendWindow(QWidget* parent);
  ~MapLegendWindow() override;
  LRESULT Handle(UINT msg, WPARAM wParam, LPARAM lParam);
  HWND hwnd() const { return hwnd_; }
  bool BlinkOff() const { return blinkOff_; }
  void Quit();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  HWND hwnd_ = nullptr;
  bool blinkOff_ = false;
  bool closing_ = false;
};
