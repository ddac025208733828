/*
 * A GtkApplication subclass that carries a launch's raw arguments to the first instance inside the
 * platform data of each forwarded command line; the first instance reads them back from there.
 * new_launch_application stores a pointer to the caller's vector, and add_arguments packs it as a
 * bytestring array under a fixed key. forward_launch runs with argv holding only the program name.
 */
#include "runtime/gtk/launch.h"

namespace pagewren::runtime::gtk {
namespace {

constexpr const char* kArgumentsKey = "pagewren-arguments";

struct PagewrenLaunchApplication {
  GtkApplication parent;
  const std::vector<std::string>* arguments;
};
struct PagewrenLaunchApplicationClass {
  GtkApplicationClass parent_class;
};

G_DEFINE_TYPE(PagewrenLaunchApplication, pagewren_launch_application, GTK_TYPE_APPLICATION)

void add_arguments(GApplication* application, GVariantBuilder* platform_data) {
  auto* parent = G_APPLICATION_CLASS(pagewren_launch_application_parent_class);
  parent->add_platform_data(application, platform_data);
  // The cast holds because the instance struct begins with its GtkApplication parent. A null
  // pointer sends only the parent's data.
  const auto* arguments = reinterpret_cast<PagewrenLaunchApplication*>(application)->arguments;
  if (!arguments) return;
  GVariantBuilder list;
  // Bytestrings carry arguments as raw bytes, with no need for them to be valid UTF-8.
  g_variant_builder_init(&list, G_VARIANT_TYPE_BYTESTRING_ARRAY);
  for (const auto& argument : *arguments) {
    g_variant_builder_add_value(&list, g_variant_new_bytestring(argument.c_str()));
  }
  // The key must match the one launch_arguments looks up.
  g_variant_builder_add(platform_data, "{sv}", kArgumentsKey, g_variant_builder_end(&list));
}

void pagewren_launch_application_class_init(PagewrenLaunchApplicationClass* type) {
  G_APPLICATION_CLASS(type)->add_platform_data = add_arguments;
}

void pagewren_launch_application_init(PagewrenLaunchApplication* self) { self->arguments = nullptr; }

void print_nothing(const gchar*) {}

}  // namespace

GtkApplication* new_launch_application(const char* identifier,
                                       const std::vector<std::string>* arguments) {
  auto* application = static_cast<PagewrenLaunchApplication*>(
      g_object_new(pagewren_launch_application_get_type(), "application-id", identifier, "flags",
                   G_APPLICATION_HANDLES_COMMAND_LINE, nullptr));
  application->arguments = arguments;
  return GTK_APPLICATION(application);
}

std::vector<std::string> launch_arguments(GApplicationCommandLine* line) {
  std::vector<std::string> arguments;
  GVariant* platform_data = g_application_command_line_get_platform_data(line);
  if (!platform_data) return arguments;
  // Null when the key is absent or has another type, which gives an empty list.
  GVariant* list = g_variant_lookup_value(platform_data, kArgumentsKey, G_VARIANT_TYPE_BYTESTRING_ARRAY);
  if (list) {
    const gsize count = g_variant_n_children(list);
    for (gsize i = 0; i < count; ++i) {
      GVariant* argument = g_variant_get_child_value(list, i);
      // The bytestring points into the child's data, so it is copied before the unref.
      arguments.emplace_back(g_variant_get_bytestring(argument));
      g_variant_unref(argument);
    }
    g_variant_unref(list);
  }
  // get_platform_data returns a new reference.
  g_variant_unref(platform_data);
  return arguments;
}

int forward_launch(GApplication* application, const std::string& program) {
  std::string name = program;
  char* argv[] = {name.data(), nullptr};
  // GLib's error printing is muted only for this run; the previous handler is restored afterwards.
  GPrintFunc previous = g_set_printerr_handler(print_nothing);
  const int status = g_application_run(application, 1, argv);
  g_set_printerr_handler(previous);
  return status;
}

}  // namespace pagewren::runtime::gtk
