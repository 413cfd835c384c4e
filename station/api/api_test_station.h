// Test fixture of the remote API's request and document tests: the activation
// tests' station (temporary data folder, settings record, rtu.dat, fake clock)
// with a media folder and a main window that keeps the remote orders posted
// to it, and helpers that run a handler or builder into a document.
#pragma once

#include <gtest/gtest.h>
#include <json-parser/json.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/text.h"
#include "station/activation/activation_test_station.h"
#include "station/api/activation_requests.h"
#include "station/api/api_document.h"
#include "station/api/api_state.h"
#include "station/api/request_json.h"
#include "station/network/remote_requests.h"
#include "tests/support/strict_json.h"

namespace api_test {

class ApiStation : public activation_test::ActivationStation {
 protected:
  void SetUp() override {
    ActivationStation::SetUp();
    InitApiModule(1);
    ClearPendingEventId();
    RegisterRemoteOrderHooks();
    MediaFolder = data_.File("Media");
    std::filesystem::create_directories(MediaFolder);
    orderWindow_ = platform::CreateWindowHandle([this](HWND, UINT msg, WPARAM, LPARAM l) -> LRESULT {
      if (msg != kRemoteOrderMessage) return 0;
      if (runOrders_) {
        RunRemoteOrder(platform::TakeOwned<RemoteOrder>(l));  // as the main window does
      } else {
        orders_.push_back(platform::TakeOwned<RemoteOrder>(l));
      }
      return 0;
    });
    MainWindow = orderWindow_;
    buffer_.assign(kApiDocumentBytes / 2, u'\0');
  }
  void TearDown() override {
    orders_.clear();
    SetRemoteOrderHooks(nullptr);
    MainWindow = nullptr;
    platform::DestroyWindowHandle(orderWindow_);
    MediaFolder.clear();
    ActivationStation::TearDown();
  }

  // A fresh document over the test's buffer.
  ApiDocument& Doc() {
    buffer_[0] = u'\0';
    doc_ = std::make_unique<ApiDocument>(buffer_.data(), buffer_.size() * 2);
    return *doc_;
  }
  // The document as UTF-8, checked to be strict JSON.
  std::string Text() {
    const std::string text = platform::U16ToUtf8(doc_->view());
    EXPECT_TRUE(testing_support::StrictJson::Check(text)) << text;
    return text;
  }
  // The document parsed (kept alive by the fixture).
  const json_value* Parsed() {
    text_ = Text();
    json_ = std::make_unique<RequestJson>(text_.data(), text_.size());
    EXPECT_NE(json_->RootObject(), nullptr) << text_;
    return json_->RootObject();
  }
  // A member path's string value ("status/responsecode"), or "<absent>".
  static std::string At(const json_value* v, const std::string& path) {
    size_t start = 0;
    while (v != nullptr) {
      const size_t slash = path.find('/', start);
      const std::string key = path.substr(start, slash - start);
      if (v->type == json_array) {
        const size_t i = std::stoul(key);
        v = i < v->u.array.length ? v->u.array.values[i] : nullptr;
      } else {
        v = FindMember(v, key);
      }
      if (slash == std::string::npos) break;
      start = slash + 1;
    }
    if (v == nullptr) return "<absent>";
    if (v->type == json_string) return std::string(v->u.string.ptr, v->u.string.length);
    if (v->type == json_integer) return std::to_string(v->u.integer);
    if (v->type == json_boolean) return v->u.boolean ? "true" : "false";
    if (v->type == json_array) return "[" + std::to_string(v->u.array.length) + "]";
    return "<other>";
  }
  // The strings of an array member.
  static std::vector<std::string> List(const json_value* v, const std::string& path) {
    std::vector<std::string> out;
    const std::string count = At(v, path);
    if (count.empty() || count[0] != '[') return out;
    const size_t n = std::stoul(count.substr(1));
    for (size_t i = 0; i < n; ++i) out.push_back(At(v, path + "/" + std::to_string(i)));
    return out;
  }

  std::vector<std::unique_ptr<RemoteOrder>> orders_;
  bool runOrders_ = false;  // run posted orders at once instead of keeping them
  HWND orderWindow_ = nullptr;
  std::vector<char16_t> buffer_;
  std::unique_ptr<ApiDocument> doc_;
  std::string text_;
  std::unique_ptr<RequestJson> json_;
};

}  // namespace api_test
