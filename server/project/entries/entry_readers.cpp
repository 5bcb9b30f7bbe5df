/*
 * Reads the JSON entries of a workspace file into their records in two stages. from_json_slice
 * first parses the text into a json::Value, within a memory budget and with a shape that carries
 * the list bounds, then ValueReader turns that value into the record. Most records are read
 * straight from a field table built from their description; CaptureFile and BuilderInstanceFile
 * need rules of their own.
 */
#include "project/entries/entry_readers.h"

#include <string>
#include <utility>
#include <vector>

#include "json/reader.h"
#include "protocol/record_readers.h"
#include "protocol/record_shapes.h"

namespace quarvel::json {

// A specialization must be declared before anything would instantiate the general template for the
// same type. The bodies come at the end, as they use the tables defined in between.
#define QV_DECLARE_FILE_READER(Type) \
  template <>                        \
  struct ValueReader<Type> {         \
    static bool read(Value&& v, Type& out, Error& e); \
  }

QV_DECLARE_FILE_READER(FileOrigin);
QV_DECLARE_FILE_READER(SavedValue);
QV_DECLARE_FILE_READER(ScriptInstance);
QV_DECLARE_FILE_READER(BuilderInstanceFile);
QV_DECLARE_FILE_READER(SavedMarker);
QV_DECLARE_FILE_READER(SavedMeasure);
QV_DECLARE_FILE_READER(project::Manifest);
QV_DECLARE_FILE_READER(project::CaptureFile);
QV_DECLARE_FILE_READER(project::DecodersFile);
QV_DECLARE_FILE_READER(project::PatternFile);
QV_DECLARE_FILE_READER(project::GenerationFile);
QV_DECLARE_FILE_READER(project::AnnotationsFile);

#undef QV_DECLARE_FILE_READER

}  // namespace quarvel::json

namespace quarvel::project {
namespace {

using json::Error;
using json::Value;

// Built on first use and shared by later reads of the same type. The name given here is the one
// error messages show, as in "struct Manifest".
template <class T>
const json::FieldTable<T>& table_of() {
  static const json::FieldTable<T> table{"struct " + wire::record_name<T>(), wire::described_fields<T>()};
  return table;
}

// The capture settings as the file holds them: as in a request, except that
// the array form must reach `mode` and `trigger`.
bool read_file_request(Value&& v, CaptureRequest& out, Error& e) {
  static const json::FieldTable<CaptureRequest> table = [] {
    std::vector<json::Field<CaptureRequest>> fields = wire::described_fields<CaptureRequest>();
    for (auto& f : fields) {
      // Changes only this table's own copy of the fields; other tables for the same record keep
      // theirs.
      if (f.key == "mode" || f.key == "trigger") f.presence = json::Presence::optional;
    }
    return json::FieldTable<CaptureRequest>{"struct CaptureRequest", std::move(fields)};
  }();
  // Filled apart from `out`, so a failed read leaves the caller's request as it was.
  CaptureRequest r;
  if (!json::read_record(table, std::move(v), r, e)) return false;
  out = std::move(r);
  return true;
}

// The most elements a list may have, chosen by its record and, where one record holds different
// lists, by key. The order matters: `builders` must be matched before the general GenerationFile
// case, which would give it the channel bound.
std::size_t list_bound(std::string_view record, std::string_view key) {
  if (record == "DecodersFile" || (record == "GenerationFile" && key == "builders")) return kMaxFileScripts;
  if (record == "FileOrigin" || record == "CaptureRequest" || record == "CaptureFile" ||
      record == "GenerationFile" || record == "BuilderInstanceFile")
    return kMaxFileChannels;  // channels, and lists of one element per channel or fewer
  if (record == "AnnotationsFile") return key == "markers" ? kMaxFileMarkers : kMaxFileMeasures;
  if (record == "SavedMeasure") return kMaxFileMeasureKinds;
  if (record == "ScriptInstance") return kMaxFileFormValues;
  return SIZE_MAX;  // lists inside a trigger are built whole, within the budget
}

// The static reference keeps the shape alive, so the plain pointer stays valid for later calls.
template <class T>
const json::Shape* entry_shape() {
  static const json::ShapeRef shape = wire::shape_of<T>(&list_bound);
  return shape.get();
}

}  // namespace

// Gives either a whole record or the first error met, never a partly filled record.
template <class T>
Result<T, json::Error> from_json_slice(std::string_view text) {
  Value doc;
  {
    json::Reader r(text);
    r.set_budget(kJsonEntryBudget);
    // Finishing must succeed as well as reading the value, so that a good value followed by more
    // text is not accepted.
    if (!r.read_value(doc, entry_shape<T>()) || !r.finish()) return err(r.take_error());
  }
  T out{};
  Error e;
  if (!json::ValueReader<T>::read(std::move(doc), out, e)) return err(std::move(e));
  return out;
}

// The template's body is visible only here, so other sources can use it just for the types
// instantiated below. A new kind of entry needs its own line, and a reader above.
template Result<Manifest, json::Error> from_json_slice<Manifest>(std::string_view);
template Result<CaptureFile, json::Error> from_json_slice<CaptureFile>(std::string_view);
template Result<DecodersFile, json::Error> from_json_slice<DecodersFile>(std::string_view);
template Result<PatternFile, json::Error> from_json_slice<PatternFile>(std::string_view);
template Result<GenerationFile, json::Error> from_json_slice<GenerationFile>(std::string_view);
template Result<AnnotationsFile, json::Error> from_json_slice<AnnotationsFile>(std::string_view);

}  // namespace quarvel::project

namespace quarvel::json {

#define QV_FILE_RECORD_READER(Type)                                           \
  bool ValueReader<Type>::read(Value&& v, Type& out, Error& e) {              \
    return read_record(project::table_of<Type>(), std::move(v), out, e);      \
  }

QV_FILE_RECORD_READER(FileOrigin)
QV_FILE_RECORD_READER(SavedValue)
QV_FILE_RECORD_READER(ScriptInstance)
QV_FILE_RECORD_READER(SavedMarker)
QV_FILE_RECORD_READER(SavedMeasure)
QV_FILE_RECORD_READER(project::Manifest)
QV_FILE_RECORD_READER(project::DecodersFile)
QV_FILE_RECORD_READER(project::PatternFile)
QV_FILE_RECORD_READER(project::GenerationFile)
QV_FILE_RECORD_READER(project::AnnotationsFile)

#undef QV_FILE_RECORD_READER

bool ValueReader<project::CaptureFile>::read(Value&& v, project::CaptureFile& out, Error& e) {
  // The described fields with one change: `request` goes through read_file_request, so that the
  // file's rule for the array form applies in place of the usual one.
  static const FieldTable<project::CaptureFile> table = [] {
    auto fields = wire::described_fields<project::CaptureFile>();
    for (auto& f : fields) {
      if (f.key == "request") f.read = [](Value&& v, project::CaptureFile& s, Error& e) {
        return project::read_file_request(std::move(v), s.request, e);
      };
    }
    return FieldTable<project::CaptureFile>{"struct CaptureFile", std::move(fields)};
  }();
  return read_record(table, std::move(v), out, e);
}

// An object only: `channels` is the builder's own key; the other keys are
// held back and the script instance read from them at the end.
bool ValueReader<BuilderInstanceFile>::read(Value&& v, BuilderInstanceFile& out, Error& e) {
  if (!v.is_object()) {
    e = invalid_type(describe(v), "struct BuilderInstanceFile");
    return false;
  }
  BuilderInstanceFile r;
  bool channels_seen = false;
  Value::Object rest;
  for (auto& m : v.members()) {
    if (m.key != "channels") {
      // Unknown keys land here too, and are left to the script instance's table.
      rest.push_back(std::move(m));
      continue;
    }
    // Checked by hand, because this key never reaches the table below.
    if (channels_seen) {
      e = duplicate_field("channels");
      return false;
    }
    channels_seen = true;
    if (!ValueReader<std::vector<std::uint16_t>>::read(std::move(m.value), r.channels, e)) return false;
  }
  // Runs after the loop, so an error in `channels` is reported before a missing script key.
  // Without any `channels` the list stays empty.
  if (!read_fields(project::table_of<ScriptInstance>(), Value::object(std::move(rest)), r.instance, e)) return false;
  out = std::move(r);
  return true;
}

}  // namespace quarvel::json
