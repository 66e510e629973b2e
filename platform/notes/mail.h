// Mail notes: attachment descriptions and the mail items read by code.
#pragma once
#include "platform/notes/notesdefs.h"

namespace tqnotes {

// ---- attachments and mail items
BOOL MailGetMessageAttachmentInfo(NOTEHANDLE note, WORD n, BLOCKID* item, char* name, DWORD* size, WORD* attributes,
                                  WORD* host, TIMEDATE* created, TIMEDATE* modified);

// Mail items by code: lists joined by a bare ','; a missing item gives empty text or FALSE.
enum : WORD {
  MAIL_SENDTO_ITEM_NUM = 0, MAIL_COPYTO_ITEM_NUM = 1, MAIL_FROM_ITEM_NUM = 2, MAIL_SUBJECT_ITEM_NUM = 3,
  MAIL_BODY_ITEM_NUM = 4, MAIL_POSTEDDATE_ITEM_NUM = 5, MAIL_BLINDCOPYTO_ITEM_NUM = 6,
  MAIL_DELIVERYPRIORITY_ITEM_NUM = 14, MAIL_DELIVEREDDATE_ITEM_NUM = 16,
};
void MailGetMessageItem(NOTEHANDLE note, WORD code, char* buf, WORD len, WORD* outLen);
BOOL MailGetMessageItemTimeDate(NOTEHANDLE note, WORD code, TIMEDATE* t);
STATUS MailExtractMessageAttachment(NOTEHANDLE note, BLOCKID item, const char* path);

}  // namespace tqnotes
