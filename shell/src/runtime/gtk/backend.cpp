/*
 * Supplies the GTK backend. build rejects an identifier that fails GLib's application-id rule and
 * otherwise wraps a GtkApp around the builder and context. run hands that app the run-event
 * handler and the program's arguments.
 */
#include "runtime/gtk/gtk_backend.h"

#include <gio/gio.h>

#include "context/app_context.h"
#include "lib.h"
#include "runtime/gtk/gtk_app.h"
#include "runtime/gtk/texts.h"

namespace pagewren::runtime::gtk {
namespace {

class GtkBackend final : public Backend {
 public:
  Result<std::unique_ptr<App>> build(Builder builder, AppContext context) override {
    if (!g_application_id_is_valid(context.identity.identifier.c_str())) {
      return err(std::string(texts::kBadIdentifier) + context.identity.identifier);
    }
    return std::unique_ptr<App>(std::make_unique<GtkApp>(std::move(builder), std::move(context)));
  }

  int run(App& app, RunEventHandler on_run_event) override {
    // Precondition: app came from build here, since the static cast assumes a GtkApp.
    return static_cast<GtkApp&>(app).run(std::move(on_run_event), program_arguments());
  }
};

}  // namespace

std::unique_ptr<Backend> make_backend() { return std::make_unique<GtkBackend>(); }

}  // namespace pagewren::runtime::gtk
