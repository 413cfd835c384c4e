// The serial port and baud rate lists of the channel settings.
#pragma once

class QComboBox;

// Fills the port list with the ports AvailableComPorts gives and the baud list
// with the eight rates.
void FillComPortList(QComboBox* ports, QComboBox* bauds);
