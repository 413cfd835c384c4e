// The report printer drawn with QPrinter: the printer (or PDF file) the
// operator chose, one fixed-pitch font, one line per report line.
#pragma once

#include <memory>
#include <string>

#include "platform/ui_services.h"
#include "station/core/report_output.h"

namespace report_ui {

// Makes the printer for a choice; nullptr (why set) when Qt has no such printer.
std::unique_ptr<ReportPrinter> MakeQtReportPrinter(const platform::PrinterChoice& choice, std::string& why);

// Installs MakeQtReportPrinter as the report output's printer factory.
void InstallQtReportPrinter();

}  // namespace report_ui
