// The rich-text converter's interface: GetRTFData turns a rich-text item of a
// note into RTF streamed to a write callback (extracting the note's file
// attachments), SetRTFData reads RTF from a read callback and writes it into
// the note as a rich-text item. Plain C functions so the Notes data driver and
// the mailbox conversion can bind them by name.
#pragma once
#include <cstdint>

extern "C" {

typedef uint16_t RTFWORD;
typedef uint32_t RTFNOTEHANDLE;

// Receives the next piece of RTF text; sets how many bytes it took. Taking
// fewer than offered fails the conversion (status 100).
typedef RTFWORD (*RTFWriteProc)(const char* data, RTFWORD length, RTFWORD* accepted, void* context);
// Fills the buffer with up to `wanted` bytes; delivering 0 ends the input.
typedef RTFWORD (*RTFReadProc)(char* buffer, RTFWORD wanted, RTFWORD* delivered, void* context);

// Error record: NUL-terminated text and the Notes status (status & 0x3FFF).
struct RTFErrorRecord {
  char text[1024];
  RTFWORD status;
};

// The full paths of the files GetRTFData extracted, in order. The converter
// grows it as needed; the caller frees it with RTFFreePathTable.
struct RTFPathTable {
  char** paths;
  uint32_t count;
  uint32_t capacity;
};
void RTFFreePathTable(RTFPathTable* table);

// Status values.
enum : RTFWORD {
  RTF_OK = 0,
  RTF_ERR_MEMORY = 1,
  RTF_ERR_SYNTAX = 2,      // malformed RTF group or table
  RTF_ERR_NO_ITEM_NAME = 3,
  RTF_ERR_HEX = 8,         // bad hexadecimal data
  RTF_ERR_OLE = 11,        // compound file could not be read
  RTF_ERR_FILE = 100,      // a file, temporary file or Notes call in a conversion step failed
};

// directory: where attachments are extracted (null: the current directory).
// paths and count may be null. error may be null.
RTFWORD GetRTFData(RTFNOTEHANDLE note, const char* itemName, RTFWORD itemNameLength, RTFWriteProc write,
                   const char* directory, RTFPathTable* paths, RTFWORD* count, void* context,
                   RTFErrorRecord* error);
RTFWORD SetRTFData(RTFNOTEHANDLE note, const char* itemName, RTFWORD itemNameLength, RTFReadProc read,
                   void* context, RTFErrorRecord* error);
}
