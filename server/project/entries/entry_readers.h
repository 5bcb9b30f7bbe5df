// Reading the archive's JSON entries: the whole text must be one JSON value
// followed by nothing but white space, nested at most 127 levels deep; each
// record is read by the rules of the archive records (keys compared exactly,
// unknown keys skipped, a repeated key refused, required keys named when
// missing, an array of the field values accepted in place of an object,
// except for a builder).
#pragma once

#include <string_view>

#include "core/result.h"
#include "json/error.h"
#include "project/entries/entry_records.h"

namespace quarvel::project {

// One of the entry records: Manifest, CaptureFile, DecodersFile,
// PatternFile, GenerationFile, AnnotationsFile.
template <class T>
Result<T, json::Error> from_json_slice(std::string_view text);

}  // namespace quarvel::project
