#pragma once
// The messages between the shell and its web-process extension.
namespace pagewren::runtime::gtk::fast_lane {

// Web process -> shell: (command, headers as JSON pairs, JSON body text,
// raw body size or -1). A raw body is the first descriptor of the message.
inline constexpr const char* kInvokeMessage = "pagewren.invoke";
inline constexpr const char* kInvokeType = "(sssx)";

// Shell -> web process: (HTTP-like status, content type, JSON text, raw
// reply size or -1). Raw reply bytes stream through the first descriptor,
// a socket the reader closes when it has them all.
inline constexpr const char* kReplyMessage = "pagewren.reply";
inline constexpr const char* kReplyType = "(ussx)";

// The page's entry point, taken and removed by the bridge script.
inline constexpr const char* kPageFunction = "__PAGEWREN_FAST__";

inline constexpr const char* kBodyMemfdName = "pagewren-body";

}  // namespace pagewren::runtime::gtk::fast_lane
