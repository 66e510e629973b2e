Attribute VB_Name = "TQCnst"
Option Explicit

Public Const VERB_OPEN = 0
Public Const VERB_REPLY = 102
Public Const VERB_REPLYALL = 103
Public Const VERB_FORWARD = 104
Public Const VERB_POST = 105
Public Const IDS_SAVE_CHANGES = 1001
Public Const IDS_QUICK_HELP = 1002
Public Const vbString = 8
Public Const vbLong = 3
Public Const vbCurrency = 6
Public Const vbDate = 7
Public Const vbDouble = 5
Public Const vbBoolean = 11
Public Const vbArray = 8192
