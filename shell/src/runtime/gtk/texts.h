/*
 * Holds fixed user-facing message texts as inline constexpr string views, so each is one
 * compile-time constant shared by every file that includes it. The ones ending in ": " are
 * prefixes that callers finish by appending a detail, as the window-state save does with the write
 * error.
 */
#pragma once
// The desktop runtime's own sentences.
#include <string_view>

namespace pagewren::runtime::gtk::texts {

inline constexpr std::string_view kSetupFailed = "애플리케이션을 설정하지 못했어요";
inline constexpr std::string_view kStartWindowFailed = "처음 창을 만들지 못했어요";
inline constexpr std::string_view kNoSuchWindow = "창을 찾을 수 없어요: ";
inline constexpr std::string_view kWindowExists = "같은 이름의 창이 이미 있어요: ";
inline constexpr std::string_view kNoDataDir = "앱 데이터 폴더를 만들지 못했어요: ";
inline constexpr std::string_view kWindowStateNotSaved = "창 상태를 저장하지 못했어요: ";
inline constexpr std::string_view kUnanswered = "명령이 응답 없이 끝났어요: ";
inline constexpr std::string_view kBadArguments = "명령의 인자를 읽지 못했어요: ";
inline constexpr std::string_view kBodyNotRead = "요청 본문을 읽지 못했어요: ";
inline constexpr std::string_view kReplyNotSent = "응답을 보내지 못했어요: ";
// These last three full sentences take nothing appended, except the identifier message, which is a
// prefix like the others.
inline constexpr std::string_view kAppGone = "앱이 끝나고 있어요";
inline constexpr std::string_view kLaunchNotHanded =
    "Pagewren 이 끝나는 중이라 문서를 넘기지 못했어요. 잠시 후 다시 열어 주세요.";
inline constexpr std::string_view kBadIdentifier = "애플리케이션 식별자가 올바르지 않아요: ";

}  // namespace pagewren::runtime::gtk::texts
