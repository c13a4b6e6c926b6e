// The native-dialog plugin: the save dialog. It asks before replacing a file,
// completes the name from the chosen filter, and lets the page write the
// path it answers. Message dialogs are not granted and not built.

#include "shell/gtk/app_impl.h"
#include "shell/plugins.h"
#include "shell/save_name.h"

#include <filesystem>

namespace quillon::shell::plugins {
namespace {

using nlohmann::json;

// Extensions are stored without a leading dot; empty strings are dropped when parsing.
struct Filter {
  std::string name;
  std::vector<std::string> extensions;
};

// Lives from dialog creation until the response signal's destroy notifier deletes it. filter_index
// maps each GtkFileFilter added to the dialog back to its position in filters, so the response
// handler can find the extensions of the filter the user chose.
struct SaveRequest {
  AppImpl* app;
  Responder responder;
  std::vector<Filter> filters;
  std::map<GtkFileFilter*, std::size_t> filter_index;
};

// A missing or non-array list gives no filters; non-object entries are skipped, and a filter
// without usable extensions is kept with an empty list.
std::vector<Filter> filters_of(const json& options) {
  std::vector<Filter> out;
  auto list = options.find("filters");
  if (list == options.end() || !list->is_array()) return out;
  for (const auto& f : *list) {
    if (!f.is_object()) continue;
    Filter filter{f.value("name", ""), {}};
    if (auto ext = f.find("extensions"); ext != f.end() && ext->is_array())
      for (const auto& e : *ext)
        if (e.is_string() && !e.get_ref<const std::string&>().empty())
          filter.extensions.push_back(e.get<std::string>());
    out.push_back(std::move(filter));
  }
  return out;
}

// Where a dialog opens when the page names no folder: the user's downloads
// folder, else home (the toolkit's own default is the working directory,
// wherever the application was started from).
std::string start_folder() {
  const char* downloads = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
  std::error_code ec;
  if (downloads && std::filesystem::is_directory(downloads, ec)) return downloads;
  return g_get_home_dir();
}

// Runs a nested modal question over the save dialog and blocks until it is answered; only Replace
// counts as yes, so closing the question means cancel.
bool confirm_replace(GtkWindow* parent, const std::string& path) {
  const std::string name = std::filesystem::path(path).filename().string();
  GtkWidget* ask =
      gtk_message_dialog_new(parent, GTK_DIALOG_MODAL, GTK_MESSAGE_QUESTION, GTK_BUTTONS_NONE,
                             "A file named \"%s\" already exists. Do you want to replace it?", name.c_str());
  gtk_dialog_add_buttons(GTK_DIALOG(ask), "_Cancel", GTK_RESPONSE_CANCEL, "_Replace", GTK_RESPONSE_ACCEPT, nullptr);
  const bool yes = gtk_dialog_run(GTK_DIALOG(ask)) == GTK_RESPONSE_ACCEPT;
  gtk_widget_destroy(ask);
  return yes;
}

// May run several times for one dialog: it returns without destroying the dialog whenever the user
// should choose again.
void on_response(GtkDialog* dialog, gint response, SaveRequest* request) {
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  if (response != GTK_RESPONSE_ACCEPT) {
    // Any response other than Save, closing the dialog included, resolves with null.
    request->responder.resolve(nullptr);
    gtk_widget_destroy(GTK_WIDGET(dialog));
    return;
  }
  GCharPtr file(gtk_file_chooser_get_filename(chooser));
  if (!file) return;  // nothing chosen yet: the dialog stays
  std::string path = file.get();
  // When the active filter is not one this request added, the name as typed is used unchanged.
  auto picked = request->filter_index.find(gtk_file_chooser_get_filter(chooser));
  if (picked != request->filter_index.end()) {
    // When with_filter_extension leaves the path unchanged, GTK's own overwrite question has
    // already covered it.
    const std::string completed = with_filter_extension(path, request->filters[picked->second].extensions);
    // The dialog asked about the name as typed; the completed one is another file.
    if (completed != path && g_file_test(completed.c_str(), G_FILE_TEST_EXISTS) &&
        !confirm_replace(GTK_WINDOW(dialog), completed)) {
      // Declining puts the completed name in the name field and keeps the dialog open.
      gtk_file_chooser_set_current_name(chooser, std::filesystem::path(completed).filename().c_str());
      return;
    }
    path = completed;
  }
  // The scope learns the path before the page does, so a write to it that follows the answer can
  // pass the scope.
  request->app->write_scope->allow_chosen(path);
  request->responder.resolve(path);
  gtk_widget_destroy(GTK_WIDGET(dialog));
}

// Returns at once; the answer is sent later from on_response.
void open_save_dialog(AppImpl& app, const Invocation& call, const Responder& r) {
  const json options = call.args.value("options", json::object());
  Window* parent = app.find(call.window_label);
  GtkWidget* dialog = gtk_file_chooser_dialog_new(
      options.value("title", "Save File").c_str(), parent ? parent->gtk : nullptr, GTK_FILE_CHOOSER_ACTION_SAVE,
      "_Cancel", GTK_RESPONSE_CANCEL, "_Save", GTK_RESPONSE_ACCEPT, nullptr);
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  // GTK's overwrite question covers the name as typed; a completed name is checked in on_response.
  gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
  gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);

  // Heap-allocated so it outlives this call; the signal connection's destroy notifier deletes it
  // when the dialog is destroyed.
  auto* request = new SaveRequest{&app, r, filters_of(options), {}};
  for (std::size_t i = 0; i < request->filters.size(); ++i) {
    const Filter& f = request->filters[i];
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, f.name.c_str());
    for (const auto& ext : f.extensions) gtk_file_filter_add_pattern(filter, ("*." + ext).c_str());
    // A filter with no extensions matches every file.
    if (f.extensions.empty()) gtk_file_filter_add_pattern(filter, "*");
    gtk_file_chooser_add_filter(chooser, filter);  // takes the floating reference
    // The chooser keeps the filter alive, so the pointer stays a valid key for the dialog's
    // lifetime.
    request->filter_index[filter] = i;
  }

  const std::string default_path = options.value("defaultPath", "");
  const std::filesystem::path given(default_path);
  std::error_code ec;
  // An absolute existing folder opens as is. Otherwise the parent opens if it is an absolute
  // existing folder, else the start folder, and the last component fills the name:
  // "/home/u/Docs/a.txt" opens Docs with "a.txt", while "a.txt" opens the start folder with
  // "a.txt".
  if (given.is_absolute() && std::filesystem::is_directory(given, ec)) {
    gtk_file_chooser_set_current_folder(chooser, given.c_str());
  } else {
    if (given.is_absolute() && std::filesystem::is_directory(given.parent_path(), ec))
      gtk_file_chooser_set_current_folder(chooser, given.parent_path().c_str());
    else
      gtk_file_chooser_set_current_folder(chooser, start_folder().c_str());
    if (given.has_filename()) gtk_file_chooser_set_current_name(chooser, given.filename().c_str());
  }
  g_signal_connect_data(
      dialog, "response", G_CALLBACK(on_response), request,
      [](gpointer data, GClosure*) { delete static_cast<SaveRequest*>(data); }, GConnectFlags{});
  // Shown without blocking; modality comes from gtk_window_set_modal.
  gtk_widget_show(dialog);
}

}  // namespace

// Every dialog command is claimed and answered here, so unknown ones are rejected by this group
// rather than by the router.
Plugin dialog() {
  Plugin plugin{"dialog", {}, {}, {}};
  plugin.attach = [](AppImpl& app) {
    AppImpl* a = &app;
    app.router.add_group("dialog", [a](const Invocation& call, const Responder& r) {
      if (call.command == "save") {
        open_save_dialog(*a, call, r);
      } else {
        r.reject("dialog." + call.command + " is not available in this host");
      }
      return true;
    });
  };
  return plugin;
}

}  // namespace quillon::shell::plugins
