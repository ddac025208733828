/*
 * Turns plus-joined accelerators ("CmdOrCtrl+Shift+Q") into GTK accelerator strings. Each name
 * before a plus is looked up in the modifier table and its GTK tag is appended, and the last part
 * becomes the key, lower-cased when it is a single character. GTK's own parser then checks the
 * result.
 */
#include "runtime/gtk/menu_accelerator.h"

#include <gtk/gtk.h>

#include <array>
#include <cctype>
#include <utility>

namespace pagewren::runtime::gtk {
namespace {

// "CmdOrCtrl" is Command on macOS and Control elsewhere: GTK's <Primary>.
constexpr std::array<std::pair<std::string_view, std::string_view>, 9> kModifiers{{
    {"CmdOrCtrl", "<Primary>"},
    {"CommandOrControl", "<Primary>"},
    {"Ctrl", "<Control>"},
    {"Control", "<Control>"},
    {"Shift", "<Shift>"},
    {"Alt", "<Alt>"},
    {"Option", "<Alt>"},
    {"Super", "<Super>"},
    {"Meta", "<Meta>"},
}};

// A linear, case-sensitive search, so "ctrl" finds nothing. The empty view it returns for an
// unknown name is reported as an error by the caller.
std::string_view gtk_modifier(std::string_view name) {
  for (const auto& [ours, theirs] : kModifiers) {
    if (ours == name) return theirs;
  }
  return {};
}

// A single letter is lower case in GTK's syntax; named keys ("F11") pass as they are.
std::string gtk_key(std::string_view key) {
  // A plus used as the key itself is spelled with GTK's key name.
  if (key == "+") return "plus";
  if (key.size() == 1) {
    return std::string(1, static_cast<char>(std::tolower(static_cast<unsigned char>(key[0]))));
  }
  return std::string(key);
}

}  // namespace

Result<std::string> gtk_accelerator(std::string_view accelerator) {
  std::string modifiers;
  std::string_view rest = accelerator;
  // Splits only at a plus that has text after it, so a trailing plus stays in the key. For
  // "Ctrl++", "Ctrl" is peeled off and leaves "+". That plus is then the last character, so the
  // loop stops and the result is "<Control>plus".
  for (auto plus = rest.find('+'); plus != std::string_view::npos && plus + 1 < rest.size();
       plus = rest.find('+')) {
    const std::string_view modifier = gtk_modifier(rest.substr(0, plus));
    if (modifier.empty()) {
      return err("메뉴 단축키의 수식키를 알 수 없다: " + std::string(accelerator));
    }
    modifiers += modifier;
    rest.remove_prefix(plus + 1);
  }
  // Empty input reaches this point with no modifiers and no key.
  if (rest.empty()) return err("메뉴 단축키에 키가 없다: " + std::string(accelerator));

  std::string result = modifiers + gtk_key(rest);
  guint key = 0;
  GdkModifierType mask{};
  gtk_accelerator_parse(result.c_str(), &key, &mask);
  // The key stays zero when GTK cannot read the string, for example an unknown named key.
  if (key == 0) return err("메뉴 단축키를 알 수 없다: " + std::string(accelerator));
  return result;
}

}  // namespace pagewren::runtime::gtk
