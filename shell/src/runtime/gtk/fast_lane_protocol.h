#pragma once
// The messages between the shell and its web-process extension.
namespace pagewren::runtime::gtk::fast_lane {

// Web process -> shell: (command, headers as JSON pairs, JSON body text,
// raw body size or -1). A raw body is the first descriptor of the message.
inline constexpr const char* kInvokeMessage = "pagewren.invoke";
inline constexpr const char* kInvokeType = "(sssx)";

// Shell -> web process: (HTTP-like status, content type, JSON text, raw
// reply size or -1). Raw reply bytes are the first descriptor.
inline constexpr const char* kReplyMessage = "pagewren.reply";
inline constexpr const char* kReplyType = "(ussx)";

// The page's entry point, taken and removed by the bridge script.
inline constexpr const char* kPageFunction = "__PAGEWREN_FAST__";

inline constexpr const char* kBodyMemfdName = "pagewren-body";
inline constexpr const char* kReplyMemfdName = "pagewren-reply";

}  // namespace pagewren::runtime::gtk::fast_lane
