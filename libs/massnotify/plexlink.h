// The mass-notification XML client library (libPlexlink.so, also loaded as
// libPlexlink_v7.so): one session with a Plexnote server over TCP 16888,
// reached by the exports below, which the host resolves by name and calls on
// its UI thread. Replies arrive as notifications (1965 .. 1975) posted to the
// host's window or passed to its callback.
//
// The password travels as the protocol fixes it: URL-coded in the login's P
// and UP (and the add-user request), over plain TCP, as the server offers no
// TLS. It is never written to the diagnostic file or any log.
//
// Out-buffers: the library writes at most the sizes below into the buffers
// whose size the host does not pass (terminator included); a list is cut
// after its last whole name.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/win_types.h"

#define PLEXLINK_EXPORT extern "C" __attribute__((visibility("default")))

namespace plexlink {
inline constexpr size_t kListBufferSize = 65536;  // GetListOfCustomResponsesAndTemplates, each
inline constexpr size_t kNameBufferSize = 256;    // session id, error text, custom response by index
// SaveAPlexnoteMessage, in argument order.
inline constexpr size_t kSaveUsersSize = 5100;
inline constexpr size_t kSaveGroupsSize = 5100;
inline constexpr size_t kSaveSubjectSize = 256;
inline constexpr size_t kSavePrioritySize = 2;
inline constexpr size_t kSaveResponseSize = 256;
inline constexpr size_t kSaveTemplateSize = 1024;
inline constexpr size_t kSaveExpirySize = 16;
inline constexpr size_t kSaveBodySize = 65536;
// GetNextMessageResponse's four texts.
inline constexpr size_t kResponseTextSizes[4] = {256, 50, 50, 256};
}  // namespace plexlink

using PlexlinkCallback = void (*)(int code, int wParam, int lParam);

PLEXLINK_EXPORT int ResetSocketConnection(const char* server, const char* login, const char* password, HWND window);
PLEXLINK_EXPORT int ResetSocketConnectionCB(const char* server, const char* login, const char* password,
                                            PlexlinkCallback callback);
PLEXLINK_EXPORT void LogoffServer();
PLEXLINK_EXPORT int IsXMLInterfaceRegistered();
PLEXLINK_EXPORT int GetXMLSessionID(char* out);
PLEXLINK_EXPORT int GetLastXmlError();
PLEXLINK_EXPORT int GetLastXmlErrMsg(char* out);
PLEXLINK_EXPORT int SetSuppressIncomingMessages(int flag);
PLEXLINK_EXPORT int GetTheListOfUsers();
PLEXLINK_EXPORT int GetTheListOfGroups();
PLEXLINK_EXPORT int RetrieveListOfCustomResponsesAndTemplates();
PLEXLINK_EXPORT int GetListOfCustomResponsesAndTemplates(char* responses, char* templates);
PLEXLINK_EXPORT int GetNumberCustomResponses();
PLEXLINK_EXPORT int GetCustomResponseByIndex(int index, char* out);
PLEXLINK_EXPORT int CreateAPlexnoteMessage(const char* users, const char* groups, const char* body,
                                           const char* subject, const char* response, int priority, int lifetime,
                                           int noSnooze, int ignored, int tag);
PLEXLINK_EXPORT int CreateAPlexnoteMessage_template(const char* users, const char* groups, const char* body,
                                                    const char* subject, const char* response, int priority,
                                                    int lifetime, int noSnooze, int ignored, int tag,
                                                    const char* templates);
PLEXLINK_EXPORT int SendAPlexnoteMessage();
PLEXLINK_EXPORT int SendAPlexnoteMessageTemplate(const char* templateName);
PLEXLINK_EXPORT int BuildAPlexnoteMessage(int demoMode);
PLEXLINK_EXPORT int SaveAPlexnoteMessage(char* users, char* groups, char* subject, char* priority, char* response,
                                         char* templateName, char* expiry, char* body, int* noSnooze);
PLEXLINK_EXPORT int AddRecipients(char* users, char* groups, int capacity);
PLEXLINK_EXPORT int AddBrandNewUser(const char* userName, const char* displayName, const char* password);
PLEXLINK_EXPORT int AddServerIPFailoverList();
PLEXLINK_EXPORT int GetNumberResponses();
PLEXLINK_EXPORT int GetNextMessageResponse(char* text1, char* text2, char* text3, char* text4, int flag);
PLEXLINK_EXPORT int RequestNextUserResponse();

// Built but not exported under these names.
int GetSizeOfTemplateNameStr();
int GetTheUserResponseList();

// The exports' function types, for hosts and tests that resolve them by name.
using ResetSocketConnectionFn = decltype(&ResetSocketConnection);
using ResetSocketConnectionCBFn = decltype(&ResetSocketConnectionCB);
using VoidFn = void (*)();
using IntFn = int (*)();
using IntOfIntFn = int (*)(int);
using TextOutFn = int (*)(char*);
using ListsOutFn = decltype(&GetListOfCustomResponsesAndTemplates);
using ByIndexFn = decltype(&GetCustomResponseByIndex);
using CreateMessageFn = decltype(&CreateAPlexnoteMessage);
using CreateMessageTemplateFn = decltype(&CreateAPlexnoteMessage_template);
using SendTemplateFn = decltype(&SendAPlexnoteMessageTemplate);
using SaveMessageFn = decltype(&SaveAPlexnoteMessage);
using AddRecipientsFn = decltype(&AddRecipients);
using AddUserFn = decltype(&AddBrandNewUser);
using NextResponseFn = decltype(&GetNextMessageResponse);
