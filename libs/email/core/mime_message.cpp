/*
 * Assembles the body of a multipart mail from a list of parts. AddPart queues trimmed parts; when
 * the mail is formatted, FinishBody moves the text in Body into that list, restarts Body with the
 * preamble and lets WriteParts append the parts through the agents for their types. The agents
 * come from one process-wide registry, which SetTypeManager has to set beforehand and which must
 * outlive its use, as only its address is kept.
 */
#include "libs/email/core/mime_message.h"

#include <atomic>

namespace {

std::atomic<const CMIMEMessage::CMIMETypeManager*> g_typeManager{nullptr};

bool IsWhite(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

std::string Trimmed(const char* text) {
  std::string s = text != nullptr ? text : "";
  size_t from = 0;
  while (from < s.size() && IsWhite(s[from])) ++from;
  size_t to = s.size();
  while (to > from && IsWhite(s[to - 1])) --to;
  return s.substr(from, to - from);
}

bool EndsWithCrLf(const std::string& text) {
  return text.size() >= 2 && text.compare(text.size() - 2, 2, "\r\n") == 0;
}

}  // namespace

void CMIMEMessage::CMIMETypeManager::RegisterAgent(std::unique_ptr<CMIMEContentAgent> agent) {
  if (agent != nullptr) agents_.push_back(std::move(agent));
}

CMIMEContentAgent* CMIMEMessage::CMIMETypeManager::FindAgent(MimeContentType type) const {
  // The first registered agent that takes the type wins; a later one for the same type is not
  // reached.
  for (const auto& agent : agents_) {
    if (agent->HandlesType(type)) return agent.get();
  }
  return nullptr;
}

void CMIMEMessage::SetTypeManager(const CMIMETypeManager* manager) { g_typeManager.store(manager); }

bool CMIMEMessage::AddPart(const char* content, MimeContentType type, const char* parameters, MimeEncoding encoding,
                           bool isPath) {
  CMIMEPart part;
  part.Encoding = encoding;
  part.ContentType = type;
  part.Parameters = parameters != nullptr ? parameters : "";
  part.IsPath = isPath;
  part.Content = Trimmed(content);
  // Each text/plain part goes in front of those already there, so two of them end up in reverse
  // order of adding.
  if (type == kTextPlain) {
    Parts.push_front(std::move(part));
  } else {
    Parts.push_back(std::move(part));
  }
  return true;
}

void CMIMEMessage::WriteHeaderFields() {
  CMailMessage::WriteHeaderFields();
  AppendHeaderLine("MIME-Version: 1.0");
  AppendHeaderLine("Content-Type: " + ContentType + "; boundary=" + Boundary);
}

void CMIMEMessage::FinishBody() {
  if (!Body.empty()) AddPart(Body.c_str(), kTextPlain, "", kEncoding7Bit, false);
  Body = PreambleText + "\r\n\r\n";
  WriteParts();
  AppendClosingBoundary(Body);
  CMailMessage::FinishBody();
}

void CMIMEMessage::WriteParts() {
  const CMIMETypeManager* manager = g_typeManager.load();
  // Without a registry the mail holds just the preamble and the closing boundary.
  if (manager == nullptr) return;
  for (const CMIMEPart& part : Parts) {
    CMIMEContentAgent* agent = manager->FindAgent(part.ContentType);
    // The look-up comes before the boundary line, so a part without an agent leaves no empty
    // section behind.
    if (agent == nullptr) continue;
    AppendBoundary(Body);
    agent->AppendPart(part.Content, part.Parameters, part.Encoding, part.IsPath, Body);
  }
}

void CMIMEMessage::AppendBoundary(std::string& text) const {
  if (!EndsWithCrLf(text)) text += "\r\n";
  text += "--" + Boundary + "\r\n";
}

void CMIMEMessage::AppendClosingBoundary(std::string& text) const {
  if (!EndsWithCrLf(text)) text += "\r\n";
  text += "--" + Boundary + "--\r\n";
}
