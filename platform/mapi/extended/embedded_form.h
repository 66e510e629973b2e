// The encoded form of an embedded message (ATTACH_EMBEDDED_MSG), as it is
// kept in its attachment's PR_ATTACH_DATA_OBJ: a magic, then its properties,
// its recipients (row id, properties) and its attachments (number,
// properties), each property as tag, length and stored bytes. The value is
// read from a store file, so the reader checks every count and length.
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "platform/mapi/extended/storedb.h"

namespace tqmapix::impl {

struct AttachRec {
  ULONG num = 0;
  PropMap props;
};

struct EmbeddedForm {
  PropMap props;
  std::vector<ChildRow> recipients;  // key: the row id
  std::vector<AttachRec> attachments;
};

// Whether bytes start as an encoded embedded message.
bool IsEmbeddedForm(std::string_view bytes);
std::string EncodeEmbeddedForm(const PropMap& props, const std::vector<ChildRow>& recipients,
                               const std::vector<AttachRec>& attachments);
// False when the form is damaged (out is then unspecified).
bool DecodeEmbeddedForm(std::string_view bytes, EmbeddedForm& out);

}  // namespace tqmapix::impl
