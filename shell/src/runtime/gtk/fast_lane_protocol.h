#pragma once
// The messages between the shell and its web-process extension.
#include <cstddef>

namespace pagewren::runtime::gtk::fast_lane {

// Web process -> shell: (command, headers as JSON pairs, JSON body text,
// each as its exact UTF-8 bytes, NULs included; raw body size or -1). A raw
// body is the first descriptor of the message.
inline constexpr const char* kInvokeMessage = "pagewren.invoke";
inline constexpr const char* kInvokeType = "(ayayayx)";

// The longest headers or body text the shell reads; longer text travels cut
// a little past this, enough for the shell to refuse it by its length.
inline constexpr std::size_t kMaxTextBytes = 64 * 1024;

// Shell -> web process: (HTTP-like status, content type, text, raw reply
// size or -1, reply kind, the reasons of a failed file read: its length
// changed, its content changed, its status changed, it kept being written,
// another file took its place). The first descriptor carries the raw bytes
// of a stream or file reply.
inline constexpr const char* kReplyMessage = "pagewren.reply";
inline constexpr const char* kReplyType = "(ussxy(sssss))";

// The text is JSON; no descriptor.
inline constexpr unsigned char kTextReply = 0;
// The bytes stream through a socket that the reader closes when it has them all.
inline constexpr unsigned char kStreamReply = 1;
// The descriptor is the file itself: read exactly the size from offset 0,
// nothing after it. When that fails the answer is a rejection: the text
// followed by the reason for what changed, or the system's error.
inline constexpr unsigned char kFileReply = 2;

// The page's entry point, taken and removed by the bridge script.
inline constexpr const char* kPageFunction = "__PAGEWREN_FAST__";

inline constexpr const char* kBodyMemfdName = "pagewren-body";

}  // namespace pagewren::runtime::gtk::fast_lane
