// The station's skinned push buttons (its 3-D button kit), on the owner-drawn
// controls. A dialog is made a container; each push button in it is dressed
// from a button template file (.3bt, in TemplatesFolder) and gets a caption,
// texts at numbered positions (position 6 is the small number text of a
// function button), a picture, face and caption colours and a caption font.
//
// A template file is a short text of "key=value" lines, all optional:
//   face=RRGGBB      surface colour (hex)
//   face2=RRGGBB     lower colour of the surface gradient (default: face darkened)
//   text=RRGGBB      caption colour
//   rounding=N       corner ellipse size, 0 .. 255 (default 8)
//   bold=0|1         caption weight (default 1)
// A button whose template cannot be read keeps its plain look, its caption
// and its command: every window works without the template files.
#pragma once

#include <QString>

#include <cstdint>
#include <string>
#include <string_view>

#include "station/core/ui/owner_drawn.h"

class QAbstractButton;
class QWidget;

namespace skin {

// Container settings.
inline constexpr int kContainerBackground = 10;  // background colour of the dialog

// Makes dialog a container: it paints its background in the container colour
// once one is set. Returns false for a null dialog.
bool SubclassContainer(QWidget* dialog);
// Releases the container (the dialog paints as before) and every button skin in it.
void UnsubclassContainer(QWidget* dialog);
// Sets a container setting (kContainerBackground: the colour as 0x00BBGGRR).
void SetContainerSetting(QWidget* dialog, int setting, COLORREF value);
bool IsContainer(const QWidget* dialog);

// Takes over the painting of button (a push button of a container or of any
// window). Until a template is loaded it paints as a plain button with its
// caption. Returns false for a null button.
bool SubclassButton(QWidget* container, QAbstractButton* button);
// Loads a template file into a subclassed button. Returns false (the look
// stays as it was) when the file is missing or unreadable.
bool LoadTemplate(QAbstractButton* button, const std::string& templateFile);
// True when the button is subclassed and dressed by a template.
bool HasTemplate(const QAbstractButton* button);
// The template file last loaded ("" when none).
std::string TemplateFile(const QAbstractButton* button);

// The caption (the button's text). Reading gives what was set, at most 256 characters.
void SetCaption(QAbstractButton* button, std::u16string_view caption);
std::u16string GetCaption(const QAbstractButton* button);
// A text drawn at a numbered position: 6 is the upper-left corner (the
// function number); other positions 1 .. 9 follow the keypad layout
// (1 lower left .. 9 upper right, 5 centre). An empty text removes it.
void SetTextOnPos(QAbstractButton* button, int position, std::u16string_view text);
std::u16string TextOnPos(const QAbstractButton* button, int position);
// A picture drawn at the left of the caption; returns false when the file
// cannot be read (the button keeps no picture).
bool SetPicture(QAbstractButton* button, const std::string& pictureFile);
// Face and caption colours over those of the template.
void SetSurfaceColors(QAbstractButton* button, COLORREF face, COLORREF text);
// The caption font: face name and height in tenths of a point.
void SetFontText(QAbstractButton* button, const char* faceName, int heightTenths);
int FontTextHeight(const QAbstractButton* button);

}  // namespace skin
