// The error log: internal failures the operator need not see, one line each in
// a daily file of the log folder ("VarnettLog<MMDDYY>.log"), kept 30 days.
#pragma once

#include <cstdint>
#include <string>

// Appends "[hh:mm:ss] [module, line] message\r\n" to today's log file (local
// time). Any thread may call it; a file that cannot be opened loses the line.
void LogError(const char* message, int32_t line, const char* module);

// Removes *.log files of the log folder created more than 30 days ago, at most
// once per calendar day.
void DeleteOldLogs();

// The folder the error log writes to (`LogFolder`). Set by the program entry
// once the station folder is known; until then the log goes nowhere.
void SetErrorLogFolder(const std::string& folder);
std::string ErrorLogFolder();

// Logs with the caller's own file and line.
#define LOG_ERROR(message) LogError((message), __LINE__, __FILE_NAME__)
