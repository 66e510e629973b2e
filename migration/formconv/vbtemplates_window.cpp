// The template pieces of Window1.frm, the main form of a generated
// project: its header, the canvas that holds one control per Notes
// element, the envelope and menus, and the code that loads each field from
// its message property, stores it back and answers its events.
#include "migration/formconv/vbtemplates.h"

namespace formgen {

namespace {

// Holds text fragments with %s and %d slots that, joined in the order of their numbers, make up
// one Visual Basic form file. Many fragments end inside an open block or Sub that a later one
// closes, so none can be moved or trimmed alone. Two tables at the end list the fragments for
// Visual Basic 4 and 5 and share the control pieces. In the Visual Basic 4 output, loading, events
// and storing cooperate through the flags fLoading, fLocked and fDirty and a _Ctrl_Val variable
// per field. k418, k420 and k422 use one index per field kind and must stay aligned.
const char* const k410[] = {R"VB(VERSION 4.00
Begin VB.Form Window1_Win 
   Caption         =   "Item - Microsoft Exchange"
   ClientHeight    =   6000
   ClientLeft      =   1000
   ClientTop       =   1500
   ClientWidth     =   9000
   Height          =   6700
   KeyPreview      =   -1  'True
   Left            =   940
   Top             =   1150
   Width           =   9120
   Begin VB.TextBox txtMenuSelect 
      Height          =   285
      Left            =   -1000
      TabIndex        =   0
      Top             =   0
      Visible         =   0   'False
      Width           =   100
   End
   Begin VB.PictureBox picFormatBar 
      Align           =   1  'Align Top
      Height          =   420
      Visible         =   0   'False
      Width           =   9000
   End
   Begin VB.PictureBox picToolbar 
      Align           =   1  'Align Top
      Height          =   420
      TabIndex        =   1
      Width           =   9000
      Begin VB.CommandButton btnPost 
         Caption         =   "Post"
         Height          =   330
         Left            =   60
         TabIndex        =   2
         Top             =   45
         Width           =   735
      End
      Begin VB.CommandButton btnPrint 
         Caption         =   "Print"
         Height          =   330
         Left            =   840
         TabIndex        =   3
         Top             =   45
         Width           =   735
      End
   End
   Begin VB.Label lblStatus 
      Align           =   2  'Align Bottom
      BorderStyle     =   1  'Fixed Single
      Height          =   285
      Width           =   9000
   End
   Begin VB.VScrollBar vsCanvas 
      Height          =   4200
      Left            =   8700
      TabIndex        =   4
      Top             =   840
      Width           =   255
   End
   Begin VB.HScrollBar hsCanvas 
      Height          =   255
      Left            =   0
      TabIndex        =   5
      Top             =   5040
      Width           =   8700
   End
)VB",
                            nullptr};

// Two nested picture boxes give a scrolling view: CanvasParent is the fixed window of 8700 by
// 4200, and Canvas_Ctrl, 12000 by 9000, is moved behind it by the scroll bars. Both are
// borderless, so the inner box can use the full area of the outer one. Neither is closed here,
// because the field controls from kLayoutPieces must be children of Canvas_Ctrl to move with it;
// k413 supplies the two End lines. The single argument is the background colour, passed as text.
const char* const k411[] = {R"VB(   Begin VB.PictureBox CanvasParent 
      BorderStyle     =   0  'None
      Height          =   4200
      Left            =   0
      Top             =   840
      Width           =   8700
      Begin VB.PictureBox Canvas_Ctrl 
         BackColor       =   %s
         BorderStyle     =   0  'None
         Height          =   9000
         Left            =   0
         Top             =   0
         Width           =   12000
)VB",
                            nullptr};

// The first two End lines close Canvas_Ctrl and CanvasParent, so the envelope and menus belong to
// the form and do not scroll. The End after the last menu closes the form itself, and only then
// may the Attribute lines and code follow. VB_Name has to match the name in the Begin VB.Form line
// of k410. The flags start at 0, which is False. fLoading keeps Change events from marking the
// form dirty while values are read, and fInEvent stops a combo or drop-down handler from running
// again when its own work raises the same event.
const char* const k413[] = {R"VB(      End
   End
   Begin VB.Frame Envelope 
      Caption         =   "Envelope"
      Height          =   735
      Left            =   0
      Top             =   420
      Visible         =   0   'False
      Width           =   9000
      Begin VB.Label ctlDate 
         Height          =   255
         Left            =   120
         Top             =   120
         Width           =   3000
      End
      Begin VB.TextBox ctlSubject 
         Height          =   285
         Left            =   3240
         Top             =   120
         Width           =   5500
      End
   End
   Begin VB.Menu mnuFile 
      Caption         =   "&File"
      Begin VB.Menu mnuFileSave 
         Caption         =   "&Save"
      End
      Begin VB.Menu mnuFilePrint 
         Caption         =   "&Print..."
      End
      Begin VB.Menu mnuFileClose 
         Caption         =   "&Close"
      End
   End
   Begin VB.Menu mnuEdit 
      Caption         =   "&Edit"
      Begin VB.Menu mnuEditCut 
         Caption         =   "Cu&t"
      End
      Begin VB.Menu mnuEditCopy 
         Caption         =   "&Copy"
      End
      Begin VB.Menu mnuEditPaste 
         Caption         =   "&Paste"
      End
   End
   Begin VB.Menu mnuView 
      Caption         =   "&View"
      Begin VB.Menu mnuViewToolbar 
         Caption         =   "&Toolbar"
         Checked         =   -1  'True
      End
   End
   Begin VB.Menu mnuInsert 
      Caption         =   "&Insert"
      Begin VB.Menu mnuInsertFile 
         Caption         =   "&File..."
      End
   End
   Begin VB.Menu mnuFormat 
      Caption         =   "F&ormat"
      Begin VB.Menu mnuFormatFont 
         Caption         =   "&Font..."
      End
   End
   Begin VB.Menu mnuTools 
      Caption         =   "&Tools"
      Begin VB.Menu mnuToolsSpelling 
         Caption         =   "&Spelling..."
      End
   End
   Begin VB.Menu mnuCompose 
      Caption         =   "&Compose"
      Begin VB.Menu mnuComposeNew 
         Caption         =   "&New Form"
      End
      Begin VB.Menu mnuComposeReply 
         Caption         =   "Post &Reply"
      End
   End
   Begin VB.Menu mnuHelp 
      Caption         =   "&Help"
      Begin VB.Menu mnuHelpQuick 
         Caption         =   "&Quick Help"
      End
   End
End
Attribute VB_Name = "Window1_Win"
Attribute VB_Creatable = False
Attribute VB_Exposed = False
Option Explicit

Dim fLoading As Integer      ' properties are being read
Dim fLocked As Integer       ' the form shows a message read-only
Dim fDirty As Integer
Dim fInEvent As Integer      ' guards change events against re-entry
Dim fValidating As Integer   ' a save checks its numbers and dates
Dim fNewMessage As Integer
)VB",
                            nullptr};

// Only a heading; the field variables belong directly below it. Visual Basic accepts module-level
// declarations only ahead of the first procedure, and k415 opens with one, so this position cannot
// change. With Option Explicit in force, each name ending in _Ctrl_Val that k418, k420 or k422
// uses must be declared. The variables have to be Variants, since the handlers assign Null for an
// empty combo box or drop-down list and Empty for a multiple choice, and no other Visual Basic
// type can hold Null.
const char* const k414[] = {"' one variable per field value\n", nullptr};

// Fixed code that takes no arguments. Form_Resize leaves early when the form is minimized, because
// the width left after subtracting the scroll bar would be negative; at a ScaleWidth of 9000 the
// canvas window gets 9000 - 255 = 8745. One scroll step is 100 units: a canvas 12000 wide gives a
// maximum of 120, and value 12 puts its left edge at -1200. That product is computed as an
// Integer, so values must stay at or below 327. SetDirty enables Save only for a changed, unlocked
// form. The last line opens Window_Initialize and leaves it open for the default values.
const char* const k415[] = {R"VB(
Private Sub Form_Load()
    Call Window_Init
End Sub

Private Sub Form_Resize()
    If WindowState = 1 Then Exit Sub
    CanvasParent.Width = ScaleWidth - vsCanvas.Width
    vsCanvas.Left = CanvasParent.Width
    Call SetScrollRanges
End Sub

Private Sub Form_Unload(Cancel As Integer)
    If fDirty And Not fLocked Then
        If MsgBox(LoadResString(IDS_SAVE_CHANGES), 35) = 6 Then Call Window_Store
    End If
End Sub

Private Sub SetScrollRanges()
    vsCanvas.Max = Canvas_Ctrl.Height \ 100
    hsCanvas.Max = Canvas_Ctrl.Width \ 100
End Sub

Private Sub vsCanvas_Change()
    Canvas_Ctrl.Top = -vsCanvas.Value * 100
End Sub

Private Sub hsCanvas_Change()
    Canvas_Ctrl.Left = -hsCanvas.Value * 100
End Sub

Private Sub SetDirty(ByVal dirty As Integer)
    fDirty = dirty
    mnuFileSave.Enabled = dirty And Not fLocked
End Sub

Private Sub UpdateMenus()
    mnuEditCut.Enabled = Not fLocked
    mnuEditPaste.Enabled = Not fLocked
End Sub

Private Sub btnPost_Click()
    Call Window_Store
    Call DoVerb(VERB_POST)
End Sub

Private Sub btnPrint_Click()
    Call RenderForm(Me)
End Sub

Private Sub mnuFileSave_Click()
    Call Window_Store
End Sub

Private Sub mnuFilePrint_Click()
    Call RenderForm(Me)
End Sub

Private Sub mnuFileClose_Click()
    Unload Me
End Sub

Private Sub mnuComposeNew_Click()
    Call ComposeNewForm
End Sub

Private Sub mnuComposeReply_Click()
    Call DoVerb(VERB_REPLY)
End Sub

Private Sub mnuHelpQuick_Click()
    frmQHelp.Show
End Sub

Private Sub mnuViewToolbar_Click()
    mnuViewToolbar.Checked = Not mnuViewToolbar.Checked
    picToolbar.Visible = mnuViewToolbar.Checked
End Sub

Private Sub Form_KeyPress(KeyAscii As Integer)
    If KeyAscii = 27 Then Unload Me
End Sub

Private Sub txtMenuSelect_GotFocus()
    lblStatus.Caption = ""
End Sub

Private Sub Window_Initialize()
)VB",
                            nullptr};

// A heading inside the body of Window_Initialize, which the end of k415 opened and the start of
// k417 closes. Whatever is written after it must therefore be statements, not declarations of
// procedures. With no default values the routine holds just this comment, which is still valid
// Visual Basic. The statements run before fNewMessage is set and while fLoading is normally False,
// so assigning a control's text here raises Change and marks the form dirty; Window_Init clears
// that mark afterwards.
const char* const k416[] = {"' initial values of the fields\n", nullptr};

// Closes Window_Initialize first. Window_Init calls SetDirty(False) after the defaults are
// assigned, because those assignments can raise Change events; in the reverse order a fresh form
// would look edited. Window_Load sets fLoading before it touches a control, for the same reason,
// and sets fLocked early because the text pieces of k418 copy it to their controls. The variable v
// is shared by the k418 pieces that follow inside this Sub. The subject line is an array entry of
// its own, and its & "" turns a Null property into an empty string, which a Text property can
// accept.
const char* const k417[] = {R"VB(End Sub

Public Sub Window_Init()
    Call Window_Initialize
    fNewMessage = True
    Call SetDirty(False)
End Sub

Public Sub Window_Load(msg As Object, ByVal locked As Integer)
    Dim v As Variant
    fLoading = True
    fLocked = locked
    fNewMessage = False
)VB",
                            R"VB(    ctlSubject.Text = GetMapiProp("MAPI_Subject_Custom", msg, False) & ""
)VB",
                            nullptr};

// Ends Window_Load and begins Window_Store, so the k418 pieces must come before it and the k420
// pieces after it. fLoading is dropped only once the fields are filled; Change events raised by
// the assignments have run by then and left the form unmarked. SetDirty(False) also recomputes the
// Save menu item from the new fLocked, and UpdateMenus does the same for Cut and Paste.
// Window_Store declares its own v, which the number and date pieces of k420 use for the checked
// value. The subject is written ahead of the fields.
const char* const k419[] = {R"VB(    fLoading = False
    Call SetDirty(False)
    Call UpdateMenus
End Sub

Public Sub Window_Store(msg As Object)
    Dim v As Variant
    Call SetMapiProp(ctlSubject.Text, "MAPI_Subject_Custom", vbString, msg)
)VB",
                            nullptr};

// Reached only when the k420 pieces have all run through. A number or date piece that finds
// non-empty text for which ValidateStr gives Null, while fValidating is set, moves to that control
// and leaves the Sub. The form then stays dirty and Save stays enabled, although the subject and
// the fields handled before it have already been written to msg. Moving this call to the top of
// Window_Store would lose that: a stopped save would count as done and closing the form would no
// longer ask.
const char* const k421[] = {R"VB(    Call SetDirty(False)
End Sub
)VB",
                            nullptr};

// Events of the two envelope controls, which exist once per form and so need no field name. The
// dirty mark is held back while fLoading is set, but the window title is rebuilt on every change,
// so loading a message also updates it: the subject Budget gives the title "Budget - " followed by
// FormMsgClass. ctlDate is a label, which cannot take the focus, so it has only a Click routine.
// The names must match the controls declared in k413, because Visual Basic binds events by name
// alone.
const char* const k423[] = {R"VB(
Private Sub ctlSubject_Change()
    If Not fLoading Then Call SetDirty(True)
    Caption = ctlSubject.Text & " - " & FormMsgClass
End Sub

Private Sub ctlDate_Click()
    Call UpdateMenus
End Sub
)VB",
                            nullptr};

// Three entries: the opening of the routine, a body for one rich text field, and the closing line.
// The middle entry can be repeated for several fields, or left out when there are none, and the
// Sub remains valid either way. It takes six arguments, and each is the same field name: for Body
// the lines begin with Body_Ctrl. Locked takes the value fLocked has at the moment of the call.
// Refresh comes last, after the session, message, class, property name and lock state have been
// assigned.
const char* const k424[] = {R"VB(
Public Sub SetMessage(session As Object, msg As Object, msgClass As String)
)VB",
                            R"VB(    Set %s_Ctrl.Session = session
    Set %s_Ctrl.Message = msg
    %s_Ctrl.MessageClass = msgClass
    %s_Ctrl.PropertyName = "RichText"
    %s_Ctrl.Locked = fLocked
    %s_Ctrl.Refresh
)VB",
                            "End Sub\n", nullptr};

// Loading a field's property into its variable and control (inside Window_Load).
const char* const k418[] = {
    // 0 text
    R"VB(    v = GetMapiProp("%s", msg, False)
    If IsArray(v) Then v = v(0)
    %s_Ctrl_Val = v
    %s_Ctrl.Text = v & ""
    %s_Ctrl.Locked = fLocked
)VB",
    // 1 long
    R"VB(    v = GetMapiProp("%s", msg, False)
    If IsArray(v) Then v = v(0)
    %s_Ctrl_Val = ValidateStr(v & "", "#,##0", vbLong)
    %s_Ctrl.Text = Format(%s_Ctrl_Val, "#,##0")
)VB",
    // 2 date
    R"VB(    v = GetMapiProp("%s", msg, False)
    If IsArray(v) Then v = v(0)
    %s_Ctrl.Text = v & ""
    %s_Ctrl_Val = ValidateStr(%s_Ctrl.Text, "Short Date", vbDate)
)VB",
    // 3 currency
    R"VB(    v = GetMapiProp("%s", msg, False)
    If IsArray(v) Then v = v(0)
    %s_Ctrl_Val = ValidateStr(v & "", "Currency", vbCurrency)
    %s_Ctrl.Text = Format(%s_Ctrl_Val, "Currency")
)VB",
    // 4 time
    R"VB(    v = GetMapiProp("%s", msg, False)
    If IsArray(v) Then v = v(0)
    %s_Ctrl.Text = v & ""
    %s_Ctrl_Val = ValidateStr(%s_Ctrl.Text, "Long Time", vbDate)
)VB",
    // 5 double
    R"VB(    v = GetMapiProp("%s", msg, False)
    If IsArray(v) Then v = v(0)
    %s_Ctrl_Val = ValidateStr(v & "", "General Number", vbDouble)
    %s_Ctrl.Text = Format(%s_Ctrl_Val, "General Number")
)VB",
    // 6 button
    "    ' %s: a button has no value\n",
    // 7 option group
    R"VB(    v = GetMapiProp("%s", msg, False)
    If IsArray(v) Then v = v(0)
    %s_Ctrl_Val = v
    Call %s_Ctrl_Set
)VB",
    // 8
    "    ' %s: option buttons load with their group\n",
    // 9 check box
    R"VB(    v = GetMapiProp("%s", msg, False)
    If IsArray(v) Then v = v(0)
    If Val(v & "") <> 0 Then
        %s_Ctrl_Val = True
        %s_Ctrl.Value = 1
    Else
        %s_Ctrl_Val = False
        %s_Ctrl.Value = 0
    End If
)VB",
    // 10 combo box
    R"VB(    v = GetMapiProp("%s", msg, False)
    If IsArray(v) Then v = v(0)
    %s_Ctrl_Val = v
    %s_Ctrl.Text = v & ""
    Call SetListBoxValue(%s_Ctrl, v & "")
)VB",
    // 11 drop-down list
    R"VB(    v = GetMapiProp("%s", msg, False)
    If IsArray(v) Then v = v(0)
    %s_Ctrl_Val = v
    Call SetListBoxValue(%s_Ctrl, v & "")
)VB",
    // 12 multiple choice
    R"VB(    %s_Ctrl_Val = GetMapiProp("%s", msg, False)
    Call SetListBoxValue(%s_Ctrl, %s_Ctrl_Val & "")
)VB",
    // 13 single choice
    R"VB(    v = GetMapiProp("%s", msg, False)
    If IsArray(v) Then v = v(0)
    %s_Ctrl_Val = v
    Call SetListBoxValue(%s_Ctrl, v & "")
)VB",
    // 14 rich text
    R"VB(    %s_Ctrl.LoadFromMessage
    If %s_Ctrl.Text = "" And Not IsNull(%s_Ctrl_Val) Then %s_Ctrl.Text = %s_Ctrl_Val & ""
)VB",
    nullptr};

// Storing a field's value into its property (inside Window_Store).
const char* const k420[] = {
    // 0 text
    R"VB(    Call SetMapiProp(%s_Ctrl.Text, "%s", vbString, msg)
)VB",
    // 1 long
    R"VB(    v = ValidateStr(%s_Ctrl.Text, "#,##0", vbLong)
    If IsNull(v) And %s_Ctrl.Text <> "" Then
        If fValidating Then
            Call ActivateRequiredControl(%s_Ctrl)
            Exit Sub
        End If
        Call SetMapiProp(%s_Ctrl.Text, "%s", vbString, msg)
    Else
        Call SetMapiProp(v, "%s", vbLong, msg)
    End If
)VB",
    // 2 date
    R"VB(    v = ValidateStr(%s_Ctrl.Text, "Short Date", vbDate)
    If IsNull(v) And %s_Ctrl.Text <> "" Then
        If fValidating Then
            Call ActivateRequiredControl(%s_Ctrl)
            Exit Sub
        End If
        Call SetMapiProp(%s_Ctrl.Text, "%s", vbDate, msg)
    Else
        Call SetMapiProp(%s_Ctrl.Text, "%s", vbDate, msg)
    End If
)VB",
    // 3 currency
    R"VB(    v = ValidateStr(%s_Ctrl.Text, "Currency", vbCurrency)
    If IsNull(v) And %s_Ctrl.Text <> "" Then
        If fValidating Then
            Call ActivateRequiredControl(%s_Ctrl)
            Exit Sub
        End If
        Call SetMapiProp(%s_Ctrl.Text, "%s", vbString, msg)
    Else
        Call SetMapiProp(v, "%s", vbCurrency, msg)
    End If
)VB",
    // 4 time
    R"VB(    v = ValidateStr(%s_Ctrl.Text, "Long Time", vbDate)
    If IsNull(v) And %s_Ctrl.Text <> "" Then
        If fValidating Then
            Call ActivateRequiredControl(%s_Ctrl)
            Exit Sub
        End If
        Call SetMapiProp(%s_Ctrl.Text, "%s", vbString, msg)
    Else
        Call SetMapiProp(%s_Ctrl.Text, "%s", vbString, msg)
    End If
)VB",
    // 5 double
    R"VB(    v = ValidateStr(%s_Ctrl.Text, "General Number", vbDouble)
    If IsNull(v) And %s_Ctrl.Text <> "" Then
        If fValidating Then
            Call ActivateRequiredControl(%s_Ctrl)
            Exit Sub
        End If
        Call SetMapiProp(%s_Ctrl.Text, "%s", vbString, msg)
    Else
        Call SetMapiProp(v, "%s", vbDouble, msg)
    End If
)VB",
    // 6
    "    ' %s: a button has no value\n",
    // 7 option group
    R"VB(    Call SetMapiProp(%s_Ctrl_Val & "", "%s", vbString, msg)
)VB",
    // 8
    "    ' %s: option buttons store with their group\n",
    // 9 check box
    R"VB(    Call SetMapiProp(CBool(%s_Ctrl.Value <> 0), "%s", vbBoolean, msg)
)VB",
    // 10 combo box
    R"VB(    Call SetMapiProp(%s_Ctrl_Val & "", "%s", vbString, msg)
)VB",
    // 11 drop-down list
    R"VB(    Call SetMapiProp(%s_Ctrl_Val & "", "%s", vbString, msg)
)VB",
    // 12 multiple choice
    R"VB(    Call SetMapiProp(GetListBoxVal(%s_Ctrl), "%s", vbArray + vbString, msg)
)VB",
    // 13 single choice
    R"VB(    Call SetMapiProp(%s_Ctrl_Val & "", "%s", vbString, msg)
)VB",
    // 14 rich text
    R"VB(    If Not (%s_Ctrl.Locked And Not fNewMessage) Then %s_Ctrl.SaveToMessage
)VB",
    nullptr};

// Event routines of a field's control.
const char* const k422[] = {
    // 0 text
    R"VB(
Private Sub %s_Ctrl_Change()
    If Not fLoading Then Call SetDirty(True)
End Sub

Private Sub %s_Ctrl_Click()
    Call UpdateMenus
End Sub

Private Sub %s_Ctrl_GotFocus()
    Call UpdateMenus
End Sub
)VB",
    // 1 long
    R"VB(
Private Sub %s_Ctrl_Change()
    If Not fLoading Then Call SetDirty(True)
End Sub

Private Sub %s_Ctrl_GotFocus()
    Call UpdateMenus
End Sub

Private Sub %s_Ctrl_LostFocus()
    %s_Ctrl_Val = ValidateStr(%s_Ctrl.Text, "#,##0", vbLong)
    If Not IsNull(%s_Ctrl_Val) Then %s_Ctrl.Text = Format(%s_Ctrl_Val, "#,##0")
End Sub
)VB",
    // 2 date
    R"VB(
Private Sub %s_Ctrl_Change()
    If Not fLoading Then Call SetDirty(True)
End Sub

Private Sub %s_Ctrl_GotFocus()
    Call UpdateMenus
End Sub

Private Sub %s_Ctrl_LostFocus()
    %s_Ctrl_Val = ValidateStr(%s_Ctrl.Text, "Short Date", vbDate)
    If Not IsNull(%s_Ctrl_Val) Then %s_Ctrl.Text = Format(%s_Ctrl_Val, "Short Date")
End Sub
)VB",
    // 3 currency
    R"VB(
Private Sub %s_Ctrl_Change()
    If Not fLoading Then Call SetDirty(True)
End Sub

Private Sub %s_Ctrl_GotFocus()
    Call UpdateMenus
End Sub

Private Sub %s_Ctrl_LostFocus()
    %s_Ctrl_Val = ValidateStr(%s_Ctrl.Text, "Currency", vbCurrency)
    If Not IsNull(%s_Ctrl_Val) Then %s_Ctrl.Text = Format(%s_Ctrl_Val, "Currency")
End Sub
)VB",
    // 4 time
    R"VB(
Private Sub %s_Ctrl_Change()
    If Not fLoading Then Call SetDirty(True)
End Sub

Private Sub %s_Ctrl_GotFocus()
    Call UpdateMenus
End Sub

Private Sub %s_Ctrl_LostFocus()
    %s_Ctrl_Val = ValidateStr(%s_Ctrl.Text, "Long Time", vbDate)
    If Not IsNull(%s_Ctrl_Val) Then %s_Ctrl.Text = Format(%s_Ctrl_Val, "Long Time")
End Sub
)VB",
    // 5 double
    R"VB(
Private Sub %s_Ctrl_Change()
    If Not fLoading Then Call SetDirty(True)
End Sub

Private Sub %s_Ctrl_GotFocus()
    Call UpdateMenus
End Sub

Private Sub %s_Ctrl_LostFocus()
    %s_Ctrl_Val = ValidateStr(%s_Ctrl.Text, "General Number", vbDouble)
    If Not IsNull(%s_Ctrl_Val) Then %s_Ctrl.Text = Format(%s_Ctrl_Val, "General Number")
End Sub
)VB",
    // 6 button
    R"VB(
Private Sub %s_Ctrl_Click()
    ' The Notes formula of this button is not converted: write its code here.
End Sub
)VB",
    // 7 (the option routine's frame)
    "",
    // 8 option button: args N_k, N, N_k, N, N, N_k, N_k
    R"VB(
Private Sub %s_Ctrl_Click()
    If fLocked Then
        If %s_Ctrl_Val <> "%s" Then Call %s_Ctrl_Set
        Exit Sub
    End If
    %s_Ctrl_Val = "%s"
    %s_Ctrl.Value = True
    Call SetDirty(True)
End Sub
)VB",
    // 9 check box
    R"VB(
Private Sub %s_Ctrl_Click()
    If fLocked Then
        %s_Ctrl.Value = IIf(%s_Ctrl_Val, 1, 0)
        Exit Sub
    End If
    %s_Ctrl_Val = (%s_Ctrl.Value <> 0)
    If Not fLoading Then Call SetDirty(True)
End Sub
)VB",
    // 10 combo box
    R"VB(
Private Sub %s_Ctrl_Click()
    If fInEvent Then Exit Sub
    fInEvent = True
    If %s_Ctrl.Text = "" Then %s_Ctrl_Val = Null Else %s_Ctrl_Val = %s_Ctrl.Text
    If Not fLoading Then Call SetDirty(True)
    fInEvent = False
End Sub

Private Sub %s_Ctrl_Change()
    Call %s_Ctrl_Click
End Sub
)VB",
    // 11 drop-down list
    R"VB(
Private Sub %s_Ctrl_Click()
    If fInEvent Then Exit Sub
    fInEvent = True
    If fLocked Then
        Call SetListBoxValue(%s_Ctrl, %s_Ctrl_Val & "")
    ElseIf %s_Ctrl.Text = "" Then
        %s_Ctrl_Val = Null
    Else
        %s_Ctrl_Val = %s_Ctrl.Text
    End If
    If Not fLoading Then Call SetDirty(True)
    fInEvent = False
End Sub
)VB",
    // 12 multiple choice
    R"VB(
Private Sub %s_Ctrl_Click()
    ' the value is computed when the message is sent
    %s_Ctrl_Val = Empty
    If Not fLoading Then Call SetDirty(True)
End Sub
)VB",
    // 13 single choice
    R"VB(
Private Sub %s_Ctrl_Click()
    %s_Ctrl_Val = %s_Ctrl.Text
    If Not fLoading Then Call SetDirty(True)
End Sub
)VB",
    // 14 rich text
    R"VB(
Private Sub %s_Ctrl_Change()
    If Not fLoading Then Call SetDirty(True)
End Sub

Private Sub %s_Ctrl_GotFocus()
    Call UpdateMenus
End Sub

Private Sub %s_Ctrl_KeyPress(KeyAscii As Integer)
    Call Form_KeyPress(KeyAscii)
End Sub
)VB",
    nullptr};

// Visual Basic 5: the controls only, for the user to finish.
const char* const k410v5[] = {R"VB(VERSION 5.00
Begin VB.Form Window1 
   BackColor       =   %s
   Caption         =   "TQ Intermediate step form"
   ClientHeight    =   6000
   ClientLeft      =   60
   ClientTop       =   345
   ClientWidth     =   9000
   LinkTopic       =   "Form1"
   ScaleHeight     =   6000
   ScaleWidth      =   9000
   StartUpPosition =   3  'Windows Default
)VB",
                              nullptr};
// Here the canvas sits directly on the form, without the clipping CanvasParent and the scroll bars
// of the Visual Basic 4 version, so there is one block fewer to close. It keeps the name
// Canvas_Ctrl and the size 12000 by 9000, so control positions computed for one version also fit
// the other. ScaleWidth and ScaleHeight equal Width and Height because the box has no border. It
// is left open for the field controls, and its only argument is the background colour as text.
const char* const k411v5[] = {R"VB(   Begin VB.PictureBox Canvas_Ctrl 
      BackColor       =   %s
      BorderStyle     =   0  'None
      Height          =   9000
      Left            =   0
      ScaleHeight     =   9000
      ScaleWidth      =   12000
      TabIndex        =   0
      Top             =   0
      Width           =   12000
)VB",
                              nullptr};
// One End closes Canvas_Ctrl and the next closes the form, matching the two blocks that k410v5 and
// k411v5 leave open; the Visual Basic 4 counterpart needs three because of CanvasParent. VB_Name
// repeats the form name Window1 from k410v5, without the _Win ending used for Visual Basic 4.
// VB_PredeclaredId makes the form usable under its own name without creating an instance. The file
// stops after Option Explicit, so this form has no procedures.
const char* const k413v5[] = {R"VB(   End
End
Attribute VB_Name = "Window1"
Attribute VB_GlobalNameSpace = False
Attribute VB_Creatable = False
Attribute VB_PredeclaredId = True
Attribute VB_Exposed = False
Option Explicit
)VB",
                              nullptr};

}  // namespace

// One piece per control type, chosen by index. These indexes are not the field kinds of k418, k420
// and k422: a check box is 6 here but 9 there, and a combo box 7 against 10. Argument order also
// varies: pieces 5 and 6 take T before G, piece 7 takes G before T, and a mix-up still formats,
// swapping TabIndex and Tag. For piece 0, the values Status, 3, 600, 1500, 285, 2000, 7 give
// Status_Ctrl with Tag "3", Top 600, Left 1500 and TabIndex 7. Quotes around texts are part of the
// pieces.
const char* const kLayoutPieces[] = {
    // 0 text box: N, G, top, left, height, width, T
    R"VB(         Begin VB.TextBox %s_Ctrl 
            Tag             =   "%d"
            Top             =   %d
            Left            =   %d
            Height          =   %d
            Width           =   %d
            TabIndex        =   %d
         End
)VB",
    // 1 caption of a field: N, caption, top, left, height, width, fore colour, face, size, weight, underline, italic
    R"VB(         Begin VB.Label %s_Cap 
            Caption         =   "%s"
            Top             =   %d
            Left            =   %d
            Height          =   %d
            Width           =   %d
            ForeColor       =   %s
            BackStyle       =   0  'Transparent
            BeginProperty Font 
               name            =   "%s"
               size            =   %d
               weight          =   %d
               underline       =   %d
               italic          =   %d
            EndProperty
         End
)VB",
    // 2 label: N, G, fore colour, top, left, height, width, face, size, weight, underline, italic, caption
    R"VB(         Begin VB.Label %s 
            Tag             =   "%d"
            ForeColor       =   %s
            Top             =   %d
            Left            =   %d
            Height          =   %d
            Width           =   %d
            BackStyle       =   0  'Transparent
            BeginProperty Font 
               name            =   "%s"
               size            =   %d
               weight          =   %d
               underline       =   %d
               italic          =   %d
            EndProperty
            Caption         =   "%s"
         End
)VB",
    // 3 command button: N, caption, face, size, top, left, height, width, T
    R"VB(         Begin VB.CommandButton %s_Ctrl 
            Caption         =   "%s"
            BeginProperty Font 
               name            =   "%s"
               size            =   %d
            EndProperty
            Top             =   %d
            Left            =   %d
            Height          =   %d
            Width           =   %d
            TabIndex        =   %d
         End
)VB",
    // 4 frame: N, caption, left, top, height, width, T, G (closed by the writer)
    R"VB(         Begin VB.Frame %s_Ctrl 
            Caption         =   "%s"
            Left            =   %d
            Top             =   %d
            Height          =   %d
            Width           =   %d
            TabIndex        =   %d
            Tag             =   "%d"
)VB",
    // 5 option button: N_k, keyword, height, left, top, width, T, G, fore colour, face, size
    R"VB(            Begin VB.OptionButton %s_Ctrl 
               Caption         =   "%s"
               Height          =   %d
               Left            =   %d
               Top             =   %d
               Width           =   %d
               TabIndex        =   %d
               Tag             =   "%d"
               ForeColor       =   %s
               BeginProperty Font 
                  name            =   "%s"
                  size            =   %d
               EndProperty
            End
)VB",
    // 6 check box: as 5
    R"VB(            Begin VB.CheckBox %s_Ctrl 
               Caption         =   "%s"
               Height          =   %d
               Left            =   %d
               Top             =   %d
               Width           =   %d
               TabIndex        =   %d
               Tag             =   "%d"
               ForeColor       =   %s
               BeginProperty Font 
                  name            =   "%s"
                  size            =   %d
               EndProperty
            End
)VB",
    // 7 combo box: N, style, height, left, top, width, G, T, fore colour, face, size
    R"VB(         Begin VB.ComboBox %s_Ctrl 
            Style           =   %d
            Height          =   %d
            Left            =   %d
            Top             =   %d
            Width           =   %d
            Tag             =   "%d"
            TabIndex        =   %d
            ForeColor       =   %s
            BeginProperty Font 
               name            =   "%s"
               size            =   %d
            EndProperty
         End
)VB",
    // 8 list box: N, G, top, left, height, width, T, multi-select, fore colour, face, size
    R"VB(         Begin VB.ListBox %s_Ctrl 
            Tag             =   "%d"
            Top             =   %d
            Left            =   %d
            Height          =   %d
            Width           =   %d
            TabIndex        =   %d
            MultiSelect     =   %d
            ForeColor       =   %s
            BeginProperty Font 
               name            =   "%s"
               size            =   %d
            EndProperty
         End
)VB",
    // 9 rich-text control: as 0
    R"VB(         Begin RichTextLib.RichTextBox %s_Ctrl 
            Tag             =   "%d"
            Top             =   %d
            Left            =   %d
            Height          =   %d
            Width           =   %d
            TabIndex        =   %d
            ScrollBars      =   2
         End
)VB",
    nullptr};

// Each row names the output file, the array of pieces and the number of that array, and the row
// with a null array ends the table. The rows stand in file order, which matters because neighbours
// complete each other: 411 opens the canvas, 412 fills it and 413 closes it; 415 to 417 share
// Window_Initialize, 417 to 419 share Window_Load, and 419 to 421 share Window_Store. A new row
// between such neighbours would land inside their open block.
const tagFormGenInfo kVb4MainForm[] = {
    {"Window1.frm", k410, 410}, {"Window1.frm", k411, 411}, {"Window1.frm", kLayoutPieces, 412},
    {"Window1.frm", k413, 413}, {"Window1.frm", k414, 414}, {"Window1.frm", k415, 415},
    {"Window1.frm", k416, 416}, {"Window1.frm", k417, 417}, {"Window1.frm", k418, 418},
    {"Window1.frm", k419, 419}, {"Window1.frm", k420, 420}, {"Window1.frm", k421, 421},
    {"Window1.frm", k422, 422}, {"Window1.frm", k423, 423}, {"Window1.frm", k424, 424},
    {"", nullptr, 0}};

// Uses the numbers 410 to 413 with the same meaning as the Visual Basic 4 table, but with its own
// arrays for the header, canvas and closing part. Row 412 points to the same kLayoutPieces, so a
// change to a control piece affects both outputs and must be valid in both versions. The rows for
// variables, loading, storing and events, 414 to 424, have no counterpart here; code that looks up
// one of those numbers must cope with reaching the closing null row.
const tagFormGenInfo kVb5MainForm[] = {{"Window1.frm", k410v5, 410},
                                       {"Window1.frm", k411v5, 411},
                                       {"Window1.frm", kLayoutPieces, 412},
                                       {"Window1.frm", k413v5, 413},
                                       {"", nullptr, 0}};

}  // namespace formgen
