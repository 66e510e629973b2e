// The fixed files of a Visual Basic 4 form project (support forms, modules,
// the child-window class) and the project and form-registration templates
// of both project kinds.
#include "migration/formconv/vbtemplates.h"

namespace formgen {

namespace {

// Holds the text of generated Visual Basic files as raw literals in null-terminated piece lists,
// and ties each list to a file name and a section number in four tables. None of this text runs in
// the converter; it becomes source of the generated program. There, in a Visual Basic 4 project,
// Sub Main loads frmAdmin, whose control events lead to DoVerb and ShowChildWindow, and the latter
// opens one Window1_Win per message. The support forms and modules share state through the public
// variables of TQGlobal, and they find each other by VB_Name, not by file name.
const char* const kAbortFor[] = {R"VB(VERSION 4.00
Begin VB.Form PrintingStatus 
   BorderStyle     =   3  'Fixed Double
   Caption         =   "Printing"
   ClientHeight    =   1200
   ClientWidth     =   4200
   Height          =   1600
   Width           =   4300
   Begin VB.CommandButton btnCancel 
      Caption         =   "Cancel"
      Height          =   375
      Left            =   1560
      TabIndex        =   0
      Top             =   720
      Width           =   1095
   End
   Begin VB.Label lblStatus 
      Caption         =   "Printing..."
      Height          =   375
      Left            =   120
      Top             =   120
      Width           =   3960
   End
End
Attribute VB_Name = "PrintingStatus"
Attribute VB_Creatable = False
Attribute VB_Exposed = False
Option Explicit

Private Sub btnCancel_Click()
    gAbortPrint = True
    Unload Me
End Sub
)VB",
                                 nullptr};

// The entry points for messages from outside. Sub Main loads this form without showing it, and
// Visible = 0 keeps it hidden while FormCtl receives events. Visual Basic binds events by name, so
// the FormCtl_ prefix of the procedures must stay equal to the control's name. A new message is
// opened with readOnly False, a loaded one passes on the value it came with, and Shutdown unloads
// the form.
const char* const kFrmAdmin[] = {R"VB(VERSION 4.00
Begin VB.Form frmAdmin 
   Caption         =   "Form Administration"
   ClientHeight    =   600
   ClientWidth     =   2400
   Height          =   1000
   Visible         =   0   'False
   Width           =   2500
   Begin MAPIFormLib.MAPIForm FormCtl 
      Height          =   480
      Left            =   120
      Top             =   60
      Width           =   480
   End
End
Attribute VB_Name = "frmAdmin"
Attribute VB_Creatable = False
Attribute VB_Exposed = False
Option Explicit

Private Sub FormCtl_DoVerb(ByVal verb As Long, ByVal msg As Object)
    Call DoVerb(verb)
End Sub

Private Sub FormCtl_NewMessage(ByVal msg As Object)
    Call ShowChildWindow(msg, False)
End Sub

Private Sub FormCtl_Load(ByVal msg As Object, ByVal readOnly As Integer)
    Call ShowChildWindow(msg, readOnly)
End Sub

Private Sub FormCtl_Shutdown()
    Unload Me
End Sub
)VB",
                                 nullptr};

// The 1440 in the text box (one inch in twips) is only a proposal: gPageMargin stays 0 until OK is
// clicked. Val reads leading digits and gives 0 for text without any, so "720 twips" sets 720 and
// "abc" sets 0, with no error. Because OK unloads the form, the next opening shows 1440 again
// rather than the margin in force.
const char* const kFrmPages[] = {R"VB(VERSION 4.00
Begin VB.Form frmPageSetup 
   BorderStyle     =   3  'Fixed Double
   Caption         =   "Page Setup"
   ClientHeight    =   1800
   ClientWidth     =   4200
   Height          =   2200
   Width           =   4300
   Begin VB.TextBox txtMargin 
      Height          =   285
      Left            =   1800
      TabIndex        =   0
      Text            =   "1440"
      Top             =   240
      Width           =   1095
   End
   Begin VB.CommandButton btnOK 
      Caption         =   "OK"
      Default         =   -1  'True
      Height          =   375
      Left            =   1560
      TabIndex        =   1
      Top             =   1200
      Width           =   1095
   End
   Begin VB.Label lblMargin 
      Caption         =   "&Margins (twips):"
      Height          =   255
      Left            =   120
      Top             =   240
      Width           =   1575
   End
End
Attribute VB_Name = "frmPageSetup"
Attribute VB_Creatable = False
Attribute VB_Exposed = False
Option Explicit

Private Sub btnOK_Click()
    gPageMargin = Val(txtMargin.Text)
    Unload Me
End Sub
)VB",
                                 nullptr};

// The label has no caption in the layout; Form_Load fills it from the string resource numbered
// IDS_QUICK_HELP, which is 1002 in kTQCnst. LoadResString raises a run-time error for an absent
// identifier, so the resource file that the project names must contain this string.
const char* const kFrmQHelp[] = {R"VB(VERSION 4.00
Begin VB.Form frmQHelp 
   Caption         =   "Quick Help"
   ClientHeight    =   2400
   ClientWidth     =   4800
   Height          =   2800
   Width           =   4900
   Begin VB.Label lblHelp 
      Height          =   2160
      Left            =   120
      Top             =   120
      Width           =   4560
   End
End
Attribute VB_Name = "frmQHelp"
Attribute VB_Creatable = False
Attribute VB_Exposed = False
Option Explicit

Private Sub Form_Load()
    lblHelp.Caption = LoadResString(IDS_QUICK_HELP)
End Sub
)VB",
                                 nullptr};

// ShowTip sets the place before it calls Show, so the tip does not appear first at its former
// position. The form's width follows the text: one that measures 800 twips gives a form of 920.
// Move gets no height, so the height of the layout stays.
const char* const kTooltip[] = {R"VB(VERSION 4.00
Begin VB.Form frmTT 
   BorderStyle     =   0  'None
   ClientHeight    =   255
   ClientWidth     =   1200
   Height          =   260
   Width           =   1210
   Begin VB.Label lblTip 
      BackColor       =   &H0080FFFF&
      Height          =   255
      Left            =   0
      Top             =   0
      Width           =   1200
   End
End
Attribute VB_Name = "frmTT"
Attribute VB_Creatable = False
Attribute VB_Exposed = False
Option Explicit

Public Sub ShowTip(ByVal text As String, ByVal x As Single, ByVal y As Single)
    lblTip.Caption = text
    Move x, y, TextWidth(text) + 120
    Show
End Sub
)VB",
                                nullptr};

// Two ways to compose: ComposeNewForm gives the message this form's own class and opens it through
// ShowChildWindow, while ComposeNote and ComposePost set a standard class and leave the window to
// the message's Display. All of them add to gFolder, which must be set before. ComposeResponse
// goes through DoVerb, so a reply takes the same path as one started from frmAdmin. ArrangeWindow
// tests for the normal state because Visual Basic refuses to move a minimized or maximized form.
// EditCommand sends keystrokes to the active window, so the focus must already be on the control
// to edit.
const char* const kTQCmd[] = {R"VB(Attribute VB_Name = "TQCmd"
Option Explicit

Public Sub ArrangeWindow(frm As Form)
    If frm.WindowState = 0 Then frm.Move 0, 0
End Sub

Public Sub ComposeNewForm()
    Dim msg As Object
    Set msg = gFolder.Messages.Add
    msg.Type = FormMsgClass
    Call ShowChildWindow(msg, False)
End Sub

Public Sub ComposeNote()
    Call ComposeNamed("IPM.Note")
End Sub

Public Sub ComposePost()
    Call ComposeNamed("IPM.Post")
End Sub

Public Sub ComposeResponse()
    Call DoVerb(VERB_REPLY)
End Sub

Private Sub ComposeNamed(ByVal msgClass As String)
    Dim msg As Object
    Set msg = gFolder.Messages.Add
    msg.Type = msgClass
    msg.Display
End Sub

Public Sub EditCommand(frm As Form, ByVal which As Integer)
    Select Case which
        Case 1
            SendKeys "^x"
        Case 2
            SendKeys "^c"
        Case Else
            SendKeys "^v"
    End Select
End Sub
)VB",
                              nullptr};

// The VERB_ numbers are what DoVerb selects on; VERB_OPEN has no case of its own there and ends in
// Case Else. The IDS_ numbers are string resource identifiers. The vb values equal the codes
// VarType returns, and vbArray is a flag added to an element type, so an array of strings is 8192
// + 8 = 8200. ValidateStr compares its kind with vbDate, and SetMapiProp hands its kind on to
// Fields.Add.
const char* const kTQCnst[] = {R"VB(Attribute VB_Name = "TQCnst"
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
)VB",
                               nullptr};

// ShowChildWindow gives the new window its session and message before Window_Load, and shows it
// last, when it is filled. SetMapiProp sends three reserved names to the message's own properties,
// where & "" turns Null into an empty string; for other names Null or empty text deletes the
// field, and On Error Resume Next covers a field that does not exist. GetMapiProp starts from
// Null, so a failed read returns Null. ValidateStr returns Null for empty as well as for invalid
// text: "12" gives the number 12, "abc" gives Null. SetListBoxValue takes the first equal entry,
// or clears the selection with -1.
const char* const kTQGlobal[] = {R"VB(Attribute VB_Name = "TQGlobal"
Option Explicit

Public gSession As Object
Public gFolder As Object
Public gAbortPrint As Integer
Public gPageMargin As Long

Sub Main()
    Load frmAdmin
End Sub

Public Sub ShowChildWindow(msg As Object, ByVal readOnly As Integer)
    Dim child As New ChildWindow
    Set child.Window = New Window1_Win
    Call child.Window.SetMessage(gSession, msg, FormMsgClass)
    Call child.Window.Window_Load(msg, readOnly)
    child.Window.Show
End Sub

Private Function IsOwnProp(ByVal propName As String) As Integer
    Select Case propName
        Case "MAPI_Body_Custom", "MAPI_Subject_Custom", "MAPI_Topic_Custom"
            IsOwnProp = True
        Case Else
            IsOwnProp = False
    End Select
End Function

Public Sub SetMapiProp(ByVal value As Variant, ByVal propName As String, ByVal kind As Integer, msg As Object)
    On Error Resume Next
    If IsOwnProp(propName) Then
        Select Case propName
            Case "MAPI_Body_Custom"
                msg.Text = value & ""
            Case "MAPI_Subject_Custom"
                msg.Subject = value & ""
            Case Else
                msg.ConversationTopic = value & ""
        End Select
        Exit Sub
    End If
    If IsNull(value) Or (value & "") = "" Then
        msg.Fields(propName).Delete
    Else
        msg.Fields.Add propName, kind, value
    End If
End Sub

Public Function GetMapiProp(ByVal propName As String, msg As Object, ByVal binary As Integer) As Variant
    On Error Resume Next
    GetMapiProp = Null
    Select Case propName
        Case "MAPI_Body_Custom"
            GetMapiProp = msg.Text
        Case "MAPI_Subject_Custom"
            GetMapiProp = msg.Subject
        Case "MAPI_Topic_Custom"
            GetMapiProp = msg.ConversationTopic
        Case "MAPI_SentDate_Custom"
            GetMapiProp = msg.TimeSent
        Case "MAPI_From_Custom"
            GetMapiProp = msg.Sender.Name
        Case "MAPI_Index_Custom"
            GetMapiProp = msg.ConversationIndex
        Case Else
            GetMapiProp = msg.Fields(propName).Value
    End Select
End Function

Public Function ValidateStr(ByVal text As String, ByVal fmt As String, ByVal kind As Integer) As Variant
    ValidateStr = Null
    If text = "" Then Exit Function
    Select Case kind
        Case vbDate
            If IsDate(text) Then ValidateStr = CDate(text)
        Case Else
            If IsNumeric(text) Then ValidateStr = CDbl(text)
    End Select
End Function

Public Sub SetListBoxValue(ctl As Control, ByVal value As String)
    Dim i As Integer
    For i = 0 To ctl.ListCount - 1
        If ctl.List(i) = value Then
            ctl.ListIndex = i
            Exit Sub
        End If
    Next i
    ctl.ListIndex = -1
End Sub

Public Function GetListBoxVal(ctl As Control) As Variant
    Dim i As Integer, n As Integer
    Dim values() As String
    ReDim values(ctl.ListCount)
    For i = 0 To ctl.ListCount - 1
        If ctl.Selected(i) Then
            values(n) = ctl.List(i)
            n = n + 1
        End If
    Next i
    GetListBoxVal = values
End Function

Public Sub ActivateRequiredControl(ctl As Control)
    MsgBox LoadResString(IDS_SAVE_CHANGES), 48
    ctl.SetFocus
End Sub
)VB",
                                 nullptr};

// The wording of STR_PRINTING stands a second time as the caption of lblStatus in kAbortFor, which
// does not read the constant, so a change of the text has to be made in both places.
const char* const kLang[] = {R"VB(Attribute VB_Name = "Lang"
Option Explicit

Public Const STR_INVALID_NUMBER = "The value is not a valid number."
Public Const STR_INVALID_DATE = "The value is not a valid date."
Public Const STR_NO_SESSION = "No messaging session is open."
Public Const STR_PRINTING = "Printing..."
)VB",
                             nullptr};

// Two separate sets that share numbers. The alignments 0, 1 and 2 exclude one another, while the
// styles 1, 2 and 4 are single bits that can be added: bold with underline is 1 + 4 = 5. A further
// style would need the next free bit, 8.
const char* const kReConst[] = {R"VB(Attribute VB_Name = "Re_const"
Option Explicit

Public Const rtfLeft = 0
Public Const rtfRight = 1
Public Const rtfCenter = 2
Public Const rtfBold = 1
Public Const rtfItalic = 2
Public Const rtfUnderline = 4
)VB",
                                nullptr};

// gAbortPrint is cleared before the loop, since a True left from an earlier run would end this one
// at the first control. Only labels are printed; other controls are passed over. With a margin of
// 1440 a label at Left 120 prints at 1560. EndDoc stands after the loop, so it also runs when the
// loop is left early, and what was printed until then is still sent.
const char* const kRender[] = {R"VB(Attribute VB_Name = "Render"
Option Explicit

Public Sub RenderForm(frm As Form)
    Dim ctl As Control
    gAbortPrint = False
    PrintingStatus.Show
    For Each ctl In frm.Controls
        If gAbortPrint Then Exit For
        If TypeOf ctl Is Label Then
            Printer.CurrentX = ctl.Left + gPageMargin
            Printer.CurrentY = ctl.Top
            Printer.Print ctl.Caption
        End If
    Next
    Printer.EndDoc
    Unload PrintingStatus
End Sub
)VB",
                               nullptr};

// The tip is placed at the lower edge of the control: Top 240 and Height 375 give 615. frmTT is
// the form's default instance, which Visual Basic loads at first use; Hide keeps it loaded, so the
// next ShowTip reuses it.
const char* const kToolbar[] = {R"VB(Attribute VB_Name = "Toolbar"
Option Explicit

Public Sub ShowToolTip(ctl As Control, ByVal text As String)
    Call frmTT.ShowTip(text, ctl.Left, ctl.Top + ctl.Height)
End Sub

Public Sub HideToolTip()
    frmTT.Hide
End Sub
)VB",
                                nullptr};

// Types in a standard module are public to the project. The GetCursorPos declaration in kWinapis
// names POINTAPI, so the two modules must be kept together and a renaming has to reach both.
const char* const kTypes[] = {R"VB(Attribute VB_Name = "Types"
Option Explicit

Type RECT
    Left As Long
    Top As Long
    Right As Long
    Bottom As Long
End Type

Type POINTAPI
    x As Long
    y As Long
End Type
)VB",
                              nullptr};

// SetFocus is declared under another name through Alias, which keeps it apart from the SetFocus
// method that TQGlobal calls on controls. User is the 16-bit Windows library, where a window
// handle has 16 bits and is passed as Integer. These lines begin with Declare, so the syntax check
// does not take them for the start of a Function block.
const char* const kWinapis[] = {R"VB(Attribute VB_Name = "Winapis"
Option Explicit

Declare Function GetCursorPos Lib "User" (lpPoint As POINTAPI) As Integer
Declare Function GetSystemMetrics Lib "User" (ByVal nIndex As Integer) As Integer
Declare Function SetFocusAPI Lib "User" Alias "SetFocus" (ByVal hWnd As Integer) As Integer
)VB",
                                nullptr};

// The first piece is a format: the class identifier and the Notes form name.
const char* const kTQVar[] = {R"VB(Attribute VB_Name = "TQVar"
Option Explicit

Public Const CLSID = "{%s}"
Public Const FormMsgClass = "IPM.Post.%s"
)VB",
                              R"VB(
Public Sub DoVerb(ByVal verb As Long)
    Select Case verb
        Case VERB_REPLY, VERB_REPLYALL
            Call ReplyTo(verb = VERB_REPLYALL)
        Case VERB_FORWARD
            Call ForwardMessage
        Case VERB_POST
            Call PostMessage
        Case Else
            Call CustomResponse(verb)
    End Select
End Sub

Private Sub ReplyTo(ByVal all As Integer)
    Dim msg As Object
    Set msg = gFolder.Messages.Add
    msg.Type = FormMsgClass
    Call ShowChildWindow(msg, False)
End Sub

Private Sub ForwardMessage()
    Call ReplyTo(False)
End Sub

Private Sub PostMessage()
    On Error Resume Next
    gFolder.Messages.Update
End Sub

Private Sub CustomResponse(ByVal verb As Long)
    ' responses of the Notes form are not converted
End Sub
)VB",
                              nullptr};

// A holder for one window: ShowChildWindow creates a new object and a new Window1_Win for each
// message, so several messages can be open side by side. Window is declared as the general Form
// type, so the calls to SetMessage and Window_Load are resolved only at run time, and a misspelt
// name shows up only then.
const char* const kChildWin[] = {R"VB(VERSION 1.0 CLASS
BEGIN
  MultiUse = -1  'True
END
Attribute VB_Name = "ChildWindow"
Attribute VB_Creatable = False
Attribute VB_Exposed = False
Option Explicit

Public Window As Form
)VB",
                                 nullptr};

// Project files; the writer fills them (Visual Basic 4: form name, Visual
// Basic 5: path, executable, title, product name).
const char* const kVbp4[] = {R"VB(Form=Window1.frm
Form=Abortfor.Frm
Form=Frmadmin.frm
Form=Frmpages.frm
Form=Frmqhelp.frm
Form=Tooltip.frm
Module=TQCmd; TQCmd.bas
Module=TQCnst; TQCnst.bas
Module=TQGlobal; TQGlobal.bas
Module=Lang; Lang.bas
Module=Re_const; Re_const.bas
Module=Render; Render.bas
Module=Toolbar; Toolbar.bas
Module=Types; Types.bas
Module=TQVar; TQVar.bas
Module=Winapis; Winapis.bas
Class=ChildWindow; %s.CLS
ResFile=INVAR.RES
Object={8F1B2F60-1C3B-11CF-A7E4-00AA004A8E2C}#1.0#0; MAPIFORM.OCX
Object={3B7C8863-D78F-101B-B9B5-04021C009402}#1.0#0; RICHTX16.OCX
Reference=*\G{00020430-0000-0000-C000-000000000046}#1.0#0#STDOLE.TLB#OLE Automation
ProjWinSize=152,402,248,215
ProjWinShow=2
IconForm="Window1_Win"
HelpFile=""
Title="%s"
ExeName="%s.EXE"
Name="%s"
StartMode=1
Startup="Sub Main"
)VB",
                             nullptr};

// Five placeholders are filled by position: path, executable, title, project name and product
// name. The text adds .exe itself, so the executable is passed without an extension. Unlike the
// Visual Basic 4 project, this one starts directly with Window1 and lists no modules, so its form
// cannot rely on TQGlobal or the other support code.
const char* const kVbp5[] = {R"VB(Type=Exe
Form=Window1.frm
Reference=*\G{00020430-0000-0000-C000-000000000046}#2.0#0#STDOLE2.TLB#OLE Automation
Startup="Window1"
HelpFile=""
Path32="%s"
ExeName32="%s.exe"
Command32=""
Title="%s"
Name="%s"
HelpContextID="0"
CompatibleMode="0"
MajorVer=1
MinorVer=0
RevisionVer=0
AutoIncrementVer=0
ServerSupportFiles=0
VersionCompanyName="Tormex Technology, Inc."
VersionProductName="%s"
CompilationType=0
OptimizationType=0
FavorPentiumPro(tm)=0
CodeViewDebugInfo=0
NoAliasing=0
BoundsCheck=0
OverflowCheck=0
FlPointCheck=0
FDIVCheck=0
UnroundedFP=0
StartMode=0
Unattended=0
ThreadPerObject=0
MaxNumberOfThreads=1
)VB",
                             nullptr};

// The Exchange form configuration: message class ("Post." and the form
// name), class identifier, display name (form name); the platform
// sections name the executable (project name).
const char* const kCfg[] = {R"VB([Description]
MessageClass=IPM.%s%s
Clsid={%s}
DisplayName=%s
Category=
Subcategory=
Comment=TQ.Quorvane generated form
Owner=
Status=
Version=1.0
Number=
Hidden=0
DesignerToolName=
DesignerTool=Tormex TQ.Quorvane
SmallIcon=dws25.ico
LargeIcon=dws27.ico
ComposeInFolder=1

[Extension.1]
Type=31
NmidPropset={00020D0C-0000-0000-C000-000000000046}
NmidInteger=1
Value=1100000000000000

[Platforms]
Platform1=Win16
Platform2=NTx86
Platform3=Win95
Platform4=NTAlpha
Platform5=NTMips
Platform6=NTPPC
Platform7=Mac68K
Platform8=MacPPC
Platform9=Win32s
Platform10=OS2

[Platform.Win16]
CPU=ix86
OSVersion=Win3.1
Registry1=LocalServer=%%d\%s.EXE
File1=%s.EXE

[Platform.NTx86]
LinkTo=Win16

[Platform.Win95]
LinkTo=Win16

[Platform.NTAlpha]
LinkTo=Win16

[Platform.NTMips]
LinkTo=Win16

[Platform.NTPPC]
LinkTo=Win16

[Platform.Mac68K]
LinkTo=Win16

[Platform.MacPPC]
LinkTo=Win16

[Platform.Win32s]
LinkTo=Win16

[Platform.OS2]
LinkTo=Win16
)VB",
                            nullptr};

}  // namespace

// These names must agree with the Form= lines of kVbp4, or Visual Basic will not find the files
// when it opens the project. A form added here needs a line there too. Raw literals carry plain
// newlines, while vbcheck::Check wants CR LF, so the line ends have to be supplied on writing.
const tagFormGenInfo kVb4SupportForms[] = {{"Abortfor.Frm", kAbortFor, 400}, {"Frmadmin.frm", kFrmAdmin, 400},
                                           {"Frmpages.frm", kFrmPages, 400}, {"Frmqhelp.frm", kFrmQHelp, 400},
                                           {"Tooltip.frm", kTooltip, 400},   {"", nullptr, 0}};

const tagFormGenInfo kVb4Modules[] = {{"TQCmd.bas", kTQCmd, 500},     {"TQCnst.bas", kTQCnst, 500},
                                      {"TQGlobal.bas", kTQGlobal, 500}, {"Lang.bas", kLang, 500},
                                      {"Re_const.bas", kReConst, 500},  {"Render.bas", kRender, 500},
                                      {"Toolbar.bas", kToolbar, 500},   {"Types.bas", kTypes, 500},
                                      {"TQVar.bas", kTQVar, 550},       {"Winapis.bas", kWinapis, 500},
                                      {"", nullptr, 0}};

// The configuration must name the same form as TQVar: kCfg builds its message class from "Post."
// and the form name, so Orders gives IPM.Post.Orders in both, and the class identifier has to be
// the same as well. In kCfg the doubled percent sign is left as %d after formatting, and the
// executable is needed twice, both times under Win16, since the other platforms link to that
// section. kVbp4 refers to the class file through a placeholder, so the file must be stored under
// the name filled in there.
const tagFormGenInfo kVb4Project[] = {{"TQSample.VBP", kVbp4, 100},
                                      {"TQSample.CFG", kCfg, 200},
                                      {"ChildWin.CLS", kChildWin, 300},
                                      {"", nullptr, 0}};

// Shares kCfg with the Visual Basic 4 table, so an edit to that template, or to the order of its
// six placeholders, changes both project kinds. There is no class file here, because kVbp5 lists
// none.
const tagFormGenInfo kVb5Project[] = {{"TQSample.VBP", kVbp5, 100}, {"TQSample.CFG", kCfg, 200}, {"", nullptr, 0}};

}  // namespace formgen
