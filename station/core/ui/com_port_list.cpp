/*
 * Empties each given combo box before filling it, so a repeated call adds no duplicates; a null
 * box is skipped and the other still filled.
 */
#include "station/core/ui/com_port_list.h"

#include <QComboBox>
#include <QString>
#include <cstdint>
#include <string>

#include "station/core/channel_settings.h"

void FillComPortList(QComboBox* ports, QComboBox* bauds) {
  if (ports != nullptr) {
    ports->clear();
    for (const std::string& name : AvailableComPorts()) ports->addItem(QString::fromStdString(name));
  }
  if (bauds != nullptr) {
    bauds->clear();
    for (uint32_t rate : kChannelBaudRates) bauds->addItem(QString::number(rate));
  }
}
