/*
 * Runs the page's file pickers and message boxes without blocking the main loop. run_dialog picks
 * the kind of dialog, which is shown and left open while the call returns; the reply waits in a
 * heap object until the "response" signal delivers the user's choice, and the handler then frees
 * that object. Picked paths go through admit, which opens them to the page's file calls before the
 * page learns of them. With test hooks on, a canned answer replaces the dialog and is replied to
 * at once.
 */
#include "desktop/webhost/dialogs.h"

#include <boost/json/array.hpp>

#include "desktop/bridge/dialog_start.h"
#include "desktop/webhost/test_hooks.h"

namespace quarvel::desktop {
namespace fs = std::filesystem;
namespace json = boost::json;

namespace {

// A missing key and a value of another type both give the fallback, so a malformed argument does
// not fail the call.
std::string text_or(const json::object& o, std::string_view key, std::string fallback) {
  auto* v = o.if_contains(key);
  return v && v->is_string() ? std::string(v->get_string()) : fallback;
}

bool flag(const json::object& o, std::string_view key) {
  auto* v = o.if_contains(key);
  return v && v->is_bool() && v->get_bool();
}

// Admits what was picked and turns it into the answer.
json::value admit(App& app, const std::vector<std::string>& paths, bool directory, bool multiple) {
  // Admission comes before the answer because the page's file calls are checked against
  // app.files(). A path chosen for saving is admitted as a file too, so the page can then write
  // it.
  for (const auto& p : paths) {
    if (directory) app.files().admit_folder(p);
    else app.files().admit_file(p);
  }
  // Nothing picked answers null and leaves the remembered folder as it was.
  if (paths.empty()) return nullptr;
  app.last_dialog_folder() = folder_of_pick(paths.front(), directory);
  // The answer's shape follows the request, not the count: with multiple set, even a single pick
  // comes back as an array of one.
  if (!multiple) return json::value(paths.front());
  json::array a;
  for (const auto& p : paths) a.emplace_back(p);
  return a;
}

// What a file dialog needs once the user answers. file_dialog allocates it and on_response deletes
// it, so it must not be touched after that handler has run.
struct Pending {
  App* app;
  Reply reply;
  bool directory;
  bool multiple;
  GtkFileChooserNative* chooser;
};

// Any response but accept leaves the list of paths empty, which admit turns into null for the
// page.
void on_response(GtkNativeDialog* dialog, gint response, gpointer data) {
  auto* p = static_cast<Pending*>(data);
  std::vector<std::string> paths;
  if (response == GTK_RESPONSE_ACCEPT) {
    GSList* files = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(dialog));
    // The caller owns both the names and the list: each name is copied and freed here, and the
    // list cells go afterwards.
    for (GSList* f = files; f; f = f->next) {
      paths.emplace_back(static_cast<char*>(f->data));
      g_free(f->data);
    }
    g_slist_free(files);
  }
  p->reply(CommandReply::of(admit(*p->app, paths, p->directory, p->multiple)));
  // A native chooser has no parent that owns it, so the reference taken when it was created is
  // dropped here.
  g_object_unref(p->chooser);
  delete p;
}

// Turns {"name": "Images", "extensions": ["png"]} into a filter with the pattern "*.png". Entries
// of the wrong type are skipped and the rest still count.
void add_filters(GtkFileChooser* chooser, const json::object& args) {
  auto* filters = args.if_contains("filters");
  if (!filters || !filters->is_array()) return;
  for (const auto& f : filters->as_array()) {
    if (!f.is_object()) continue;
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, text_or(f.as_object(), "name", "").c_str());
    if (auto* exts = f.as_object().if_contains("extensions"); exts && exts->is_array())
      for (const auto& e : exts->as_array())
        if (e.is_string()) gtk_file_filter_add_pattern(filter, ("*." + std::string(e.get_string())).c_str());
    gtk_file_chooser_add_filter(chooser, filter);
  }
}

void file_dialog(App& app, PageWindow& caller, bool save, const json::object& args, Reply reply) {
  // Saving picks one file, so both flags are ignored for it whatever the page sent.
  const bool directory = !save && flag(args, "directory");
  const bool multiple = !save && flag(args, "multiple");
  if (test_hooks::enabled()) {
    if (auto canned = test_hooks::dialog_answer(save ? "save" : "open")) {
      std::vector<std::string> paths;
      // A canned string stands for one picked path; any other canned value acts as a cancelled
      // dialog.
      if (canned->is_string()) paths.emplace_back(canned->get_string());
      return reply(CommandReply::of(admit(app, paths, directory, multiple)));
    }
  }
  const GtkFileChooserAction action = save        ? GTK_FILE_CHOOSER_ACTION_SAVE
                                      : directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER
                                                  : GTK_FILE_CHOOSER_ACTION_OPEN;
  GtkFileChooserNative* chooser = gtk_file_chooser_native_new(
      text_or(args, "title", save ? "Save" : "Open").c_str(), caller.window, action, save ? "_Save" : "_Open",
      "_Cancel");
  GtkFileChooser* fc = GTK_FILE_CHOOSER(chooser);
  gtk_file_chooser_set_select_multiple(fc, multiple);
  if (save) gtk_file_chooser_set_do_overwrite_confirmation(fc, TRUE);
  // Never the program's working folder, which means nothing to the user.
  const DialogStart start = dialog_start(text_or(args, "defaultPath", ""), app.last_dialog_folder(), g_get_home_dir());
  gtk_file_chooser_set_current_folder(fc, start.folder.c_str());
  if (save && !start.name.empty()) gtk_file_chooser_set_current_name(fc, start.name.c_str());
  add_filters(fc, args);
  // The reply moves into the heap object because this function returns long before the user
  // answers.
  auto* pending = new Pending{&app, std::move(reply), directory, multiple, chooser};
  g_signal_connect(chooser, "response", G_CALLBACK(on_response), pending);
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(chooser), TRUE);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
}

struct PendingMessage {
  Reply reply;
};

void message_dialog(App&, PageWindow& caller, const json::object& args, Reply reply) {
  if (test_hooks::enabled()) {
    // A canned value that is not a boolean counts as a refusal.
    if (auto canned = test_hooks::dialog_answer("message"))
      return reply(CommandReply::of(canned->is_bool() ? canned->get_bool() : false));
  }
  const std::string kind = text_or(args, "kind", "info");
  const std::string buttons = text_or(args, "buttons", "Ok");
  const GtkMessageType type = kind == "error" ? GTK_MESSAGE_ERROR : kind == "warning" ? GTK_MESSAGE_WARNING : GTK_MESSAGE_INFO;
  // The message is passed as an argument to "%s", so a percent sign in the page's text is shown as
  // it is and not read as a format.
  GtkWidget* dialog = gtk_message_dialog_new(caller.window, GTK_DIALOG_MODAL, type,
                                             buttons == "OkCancel" ? GTK_BUTTONS_OK_CANCEL
                                             : buttons == "YesNo"  ? GTK_BUTTONS_YES_NO
                                                                   : GTK_BUTTONS_OK,
                                             "%s", text_or(args, "message", "").c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), text_or(args, "title", "Quarvel").c_str());
  g_signal_connect(dialog, "response", G_CALLBACK(+[](GtkDialog* d, gint response, gpointer data) {
                     auto* p = static_cast<PendingMessage*>(data);
                     // Only OK and Yes answer true; Cancel, No and closing the box all answer
                     // false.
                     p->reply(CommandReply::of(response == GTK_RESPONSE_OK || response == GTK_RESPONSE_YES));
                     delete p;
                     gtk_widget_destroy(GTK_WIDGET(d));
                   }),
                   new PendingMessage{std::move(reply)});
  gtk_widget_show(dialog);
}

}  // namespace

void run_dialog(App& app, PageWindow& caller, std::string_view op, const json::object& args, Reply reply) {
  if (op == "open") return file_dialog(app, caller, false, args, std::move(reply));
  if (op == "save") return file_dialog(app, caller, true, args, std::move(reply));
  // The three names share one box: the buttons come from the "buttons" argument, not from the
  // name, and default to a single OK.
  if (op == "message" || op == "ask" || op == "confirm") return message_dialog(app, caller, args, std::move(reply));
  reply(CommandReply::fail("dialog." + std::string(op) + " not allowed on window " + caller.label));
}

}  // namespace quarvel::desktop
