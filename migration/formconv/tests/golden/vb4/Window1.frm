VERSION 4.00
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
   Begin VB.PictureBox CanvasParent 
      BorderStyle     =   0  'None
      Height          =   4200
      Left            =   0
      Top             =   840
      Width           =   8700
      Begin VB.PictureBox Canvas_Ctrl 
         BackColor       =   &H00c0c0c0&
         BorderStyle     =   0  'None
         Height          =   9000
         Left            =   0
         Top             =   0
         Width           =   12000
         Begin VB.Label Customer_Cap 
            Caption         =   "Customer:"
            Top             =   350
            Left            =   720
            Height          =   195
            Width           =   504
            ForeColor       =   &H00000000&
            BackStyle       =   0  'Transparent
            BeginProperty Font 
               name            =   "Helv"
               size            =   10
               weight          =   400
               underline       =   0
               italic          =   0
            EndProperty
         End
         Begin VB.TextBox Customer_Ctrl 
            Tag             =   "1038"
            Top             =   350
            Left            =   1264
            Height          =   195
            Width           =   336
            TabIndex        =   6
         End
         Begin VB.Label Amount_Cap 
            Caption         =   "Amount"
            Top             =   745
            Left            =   2880
            Height          =   240
            Width           =   480
            ForeColor       =   &H00000000&
            BackStyle       =   0  'Transparent
            BeginProperty Font 
               name            =   "Helv"
               size            =   12
               weight          =   700
               underline       =   0
               italic          =   0
            EndProperty
         End
         Begin VB.TextBox Amount_Ctrl 
            Tag             =   "1044"
            Top             =   745
            Left            =   3400
            Height          =   195
            Width           =   252
            TabIndex        =   7
         End
         Begin VB.Label Due_Cap 
            Caption         =   "Due"
            Top             =   1185
            Left            =   1440
            Height          =   195
            Width           =   168
            ForeColor       =   &H00000000&
            BackStyle       =   0  'Transparent
            BeginProperty Font 
               name            =   "Helv"
               size            =   10
               weight          =   400
               underline       =   0
               italic          =   0
            EndProperty
         End
         Begin VB.TextBox Due_Ctrl 
            Tag             =   "1050"
            Top             =   1185
            Left            =   1648
            Height          =   195
            Width           =   126
            TabIndex        =   8
         End
         Begin VB.Frame Color_Ctrl 
            Caption         =   ""
            Left            =   1440
            Top             =   1580
            Height          =   1190
            Width           =   2000
            TabIndex        =   9
            Tag             =   "1056"
            Begin VB.OptionButton Color_0_Ctrl 
               Caption         =   "Red"
               Height          =   200
               Left            =   200
               Top             =   400
               Width           =   1900
               TabIndex        =   10
               Tag             =   "1062"
               ForeColor       =   &H00000000&
               BeginProperty Font 
                  name            =   "Helv"
                  size            =   10
               EndProperty
            End
            Begin VB.OptionButton Color_1_Ctrl 
               Caption         =   "Blue"
               Height          =   200
               Left            =   200
               Top             =   800
               Width           =   1900
               TabIndex        =   11
               Tag             =   "1068"
               ForeColor       =   &H00000000&
               BeginProperty Font 
                  name            =   "Helv"
                  size            =   10
               EndProperty
            End
         End
         Begin VB.Frame Extras_Ctrl 
            Caption         =   ""
            Left            =   1440
            Top             =   2970
            Height          =   1585
            Width           =   2000
            TabIndex        =   12
            Tag             =   "1074"
            Begin VB.CheckBox Extras_0_Ctrl 
               Caption         =   "Gift"
               Height          =   200
               Left            =   200
               Top             =   400
               Width           =   1900
               TabIndex        =   13
               Tag             =   "1080"
               ForeColor       =   &H00000000&
               BeginProperty Font 
                  name            =   "Helv"
                  size            =   10
               EndProperty
            End
            Begin VB.CheckBox Extras_1_Ctrl 
               Caption         =   "Rush"
               Height          =   200
               Left            =   200
               Top             =   800
               Width           =   1900
               TabIndex        =   14
               Tag             =   "1086"
               ForeColor       =   &H00000000&
               BeginProperty Font 
                  name            =   "Helv"
                  size            =   10
               EndProperty
            End
            Begin VB.CheckBox Extras_2_Ctrl 
               Caption         =   "Insured"
               Height          =   200
               Left            =   200
               Top             =   1200
               Width           =   1900
               TabIndex        =   15
               Tag             =   "1092"
               ForeColor       =   &H00000000&
               BeginProperty Font 
                  name            =   "Helv"
                  size            =   10
               EndProperty
            End
         End
         Begin VB.ComboBox Status_Ctrl 
            Style           =   0
            Height          =   300
            Left            =   1440
            Top             =   4755
            Width           =   2000
            Tag             =   "1098"
            TabIndex        =   16
            ForeColor       =   &H00000000&
            BeginProperty Font 
               name            =   "Helv"
               size            =   10
            EndProperty
         End
         Begin RichTextLib.RichTextBox Notes_Ctrl 
            Tag             =   "1104"
            Top             =   5255
            Left            =   1440
            Height          =   1500
            Width           =   2000
            TabIndex        =   17
            ScrollBars      =   2
         End
         Begin VB.CommandButton Label10_Ctrl 
            Caption         =   "Submit"
            BeginProperty Font 
               name            =   "Helv"
               size            =   10
            EndProperty
            Top             =   6955
            Left            =   1440
            Height          =   500
            Width           =   1500
            TabIndex        =   18
         End
         Begin VB.Label Reply_1_Cap 
            Caption         =   "Cell A"
            Top             =   7655
            Left            =   1440
            Height          =   195
            Width           =   336
            ForeColor       =   &H00000000&
            BackStyle       =   0  'Transparent
            BeginProperty Font 
               name            =   "Helv"
               size            =   10
               weight          =   400
               underline       =   0
               italic          =   0
            EndProperty
         End
         Begin VB.TextBox Reply_1_Ctrl 
            Tag             =   "1116"
            Top             =   7655
            Left            =   1440
            Height          =   195
            Width           =   294
            TabIndex        =   19
         End
         Begin VB.Label Label13 
            Tag             =   "1122"
            ForeColor       =   &H00000000&
            Top             =   8050
            Left            =   1440
            Height          =   195
            Width           =   336
            BackStyle       =   0  'Transparent
            BeginProperty Font 
               name            =   "Helv"
               size            =   10
               weight          =   400
               underline       =   0
               italic          =   0
            EndProperty
            Caption         =   "Cell B"
         End
         Begin VB.Label Label14 
            Tag             =   "1128"
            ForeColor       =   &H000000ff&
            Top             =   8445
            Left            =   1440
            Height          =   195
            Width           =   784
            BackStyle       =   0  'Transparent
            BeginProperty Font 
               name            =   "Tms Rmn"
               size            =   10
               weight          =   400
               underline       =   0
               italic          =   0
            EndProperty
            Caption         =   "Prix été €"
         End
      End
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
Dim Customer_Ctrl_Val as Variant
Dim Amount_Ctrl_Val as Variant
Dim Due_Ctrl_Val as Variant
Dim Color_Ctrl_Val as Variant
Dim Color_0_Ctrl_Val as Variant
Dim Color_1_Ctrl_Val as Variant
Dim Extras_Ctrl_Val as Variant
Dim Extras_0_Ctrl_Val as Variant
Dim Extras_1_Ctrl_Val as Variant
Dim Extras_2_Ctrl_Val as Variant
Dim Status_Ctrl_Val as Variant
Dim Notes_Ctrl_Val as Variant
Dim Label10_Ctrl_Val as Variant
Dim Reply_1_Ctrl_Val as Variant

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
Customer_Cap.AutoSize = True ' runtime autosize (font size may change) 
Amount_Cap.AutoSize = True ' runtime autosize (font size may change) 
Due_Cap.AutoSize = True ' runtime autosize (font size may change) 
Extras_0_Ctrl_Val = False
Extras_1_Ctrl_Val = False
Extras_2_Ctrl_Val = False
Call Status_Ctrl_Proc ' Add listbox items 
Status_Ctrl_Val = NULL 'initial value should be NULL  
    Notes_Ctrl.FormatBar = "FormatBar"
    Notes_Ctrl.PropertyName = "RichText" 'set the Mapi property name
Reply_1_Cap.AutoSize = True ' runtime autosize (font size may change) 
End Sub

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
    Extras_0_Ctrl_Val = False
    Extras_0_Ctrl.Value = 0 'unchecked 
    Extras_1_Ctrl_Val = False
    Extras_1_Ctrl.Value = 0 'unchecked 
    Extras_2_Ctrl_Val = False
    Extras_2_Ctrl.Value = 0 'unchecked 
    ctlSubject.Text = GetMapiProp("MAPI_Subject_Custom", msg, False) & ""
    v = GetMapiProp("Customer", msg, False)
    If IsArray(v) Then v = v(0)
    Customer_Ctrl_Val = v
    Customer_Ctrl.Text = v & ""
    Customer_Ctrl.Locked = fLocked
    v = GetMapiProp("Amount", msg, False)
    If IsArray(v) Then v = v(0)
    Amount_Ctrl_Val = ValidateStr(v & "", "General Number", vbDouble)
    Amount_Ctrl.Text = Format(Amount_Ctrl_Val, "General Number")
    v = GetMapiProp("Due", msg, False)
    If IsArray(v) Then v = v(0)
    Due_Ctrl.Text = v & ""
    Due_Ctrl_Val = ValidateStr(Due_Ctrl.Text, "Long Time", vbDate)
    v = GetMapiProp("Color", msg, False)
    If IsArray(v) Then v = v(0)
    Color_Ctrl_Val = v
    Call Color_Ctrl_Set
    v = GetMapiProp("Extras", msg, False)
    If IsArray(v) Then v = v(0)
    Extras_Ctrl_Val = v
    Call Extras_Ctrl_Set
    v = GetMapiProp("Extras_0", msg, False)
    If IsArray(v) Then v = v(0)
    If Val(v & "") <> 0 Then
        Extras_0_Ctrl_Val = True
        Extras_0_Ctrl.Value = 1
    Else
        Extras_0_Ctrl_Val = False
        Extras_0_Ctrl.Value = 0
    End If
    v = GetMapiProp("Extras_1", msg, False)
    If IsArray(v) Then v = v(0)
    If Val(v & "") <> 0 Then
        Extras_1_Ctrl_Val = True
        Extras_1_Ctrl.Value = 1
    Else
        Extras_1_Ctrl_Val = False
        Extras_1_Ctrl.Value = 0
    End If
    v = GetMapiProp("Extras_2", msg, False)
    If IsArray(v) Then v = v(0)
    If Val(v & "") <> 0 Then
        Extras_2_Ctrl_Val = True
        Extras_2_Ctrl.Value = 1
    Else
        Extras_2_Ctrl_Val = False
        Extras_2_Ctrl.Value = 0
    End If
    v = GetMapiProp("Status", msg, False)
    If IsArray(v) Then v = v(0)
    Status_Ctrl_Val = v
    Status_Ctrl.Text = v & ""
    Call SetListBoxValue(Status_Ctrl, v & "")
    Notes_Ctrl.LoadFromMessage
    If Notes_Ctrl.Text = "" And Not IsNull(Notes_Ctrl_Val) Then Notes_Ctrl.Text = Notes_Ctrl_Val & ""
    v = GetMapiProp("Reply_1", msg, False)
    If IsArray(v) Then v = v(0)
    Reply_1_Ctrl_Val = v
    Reply_1_Ctrl.Text = v & ""
    Reply_1_Ctrl.Locked = fLocked
    fLoading = False
    Call SetDirty(False)
    Call UpdateMenus
End Sub

Public Sub Window_Store(msg As Object)
    Dim v As Variant
    Call SetMapiProp(ctlSubject.Text, "MAPI_Subject_Custom", vbString, msg)
    Call SetMapiProp(Customer_Ctrl.Text, "Customer", vbString, msg)
    v = ValidateStr(Amount_Ctrl.Text, "General Number", vbDouble)
    If IsNull(v) And Amount_Ctrl.Text <> "" Then
        If fValidating Then
            Call ActivateRequiredControl(Amount_Ctrl)
            Exit Sub
        End If
        Call SetMapiProp(Amount_Ctrl.Text, "Amount", vbString, msg)
    Else
        Call SetMapiProp(v, "Amount", vbDouble, msg)
    End If
    v = ValidateStr(Due_Ctrl.Text, "Long Time", vbDate)
    If IsNull(v) And Due_Ctrl.Text <> "" Then
        If fValidating Then
            Call ActivateRequiredControl(Due_Ctrl)
            Exit Sub
        End If
        Call SetMapiProp(Due_Ctrl.Text, "Due", vbString, msg)
    Else
        Call SetMapiProp(Due_Ctrl.Text, "Due", vbString, msg)
    End If
    Call SetMapiProp(Color_Ctrl_Val & "", "Color", vbString, msg)
    Call SetMapiProp(Extras_Ctrl_Val & "", "Extras", vbString, msg)
    Call SetMapiProp(CBool(Extras_0_Ctrl.Value <> 0), "Extras_0", vbBoolean, msg)
    Call SetMapiProp(CBool(Extras_1_Ctrl.Value <> 0), "Extras_1", vbBoolean, msg)
    Call SetMapiProp(CBool(Extras_2_Ctrl.Value <> 0), "Extras_2", vbBoolean, msg)
    Call SetMapiProp(Status_Ctrl_Val & "", "Status", vbString, msg)
    If Not (Notes_Ctrl.Locked And Not fNewMessage) Then Notes_Ctrl.SaveToMessage
    Call SetMapiProp(Reply_1_Ctrl.Text, "Reply_1", vbString, msg)
    Call SetDirty(False)
End Sub

Private Sub Customer_Ctrl_Change()
    If Not fLoading Then Call SetDirty(True)
End Sub

Private Sub Customer_Ctrl_Click()
    Call UpdateMenus
End Sub

Private Sub Customer_Ctrl_GotFocus()
    Call UpdateMenus
End Sub

Private Sub Amount_Ctrl_Change()
    If Not fLoading Then Call SetDirty(True)
End Sub

Private Sub Amount_Ctrl_GotFocus()
    Call UpdateMenus
End Sub

Private Sub Amount_Ctrl_LostFocus()
    Amount_Ctrl_Val = ValidateStr(Amount_Ctrl.Text, "General Number", vbDouble)
    If Not IsNull(Amount_Ctrl_Val) Then Amount_Ctrl.Text = Format(Amount_Ctrl_Val, "General Number")
End Sub

Private Sub Due_Ctrl_Change()
    If Not fLoading Then Call SetDirty(True)
End Sub

Private Sub Due_Ctrl_GotFocus()
    Call UpdateMenus
End Sub

Private Sub Due_Ctrl_LostFocus()
    Due_Ctrl_Val = ValidateStr(Due_Ctrl.Text, "Short Date", vbDate)
    If Not IsNull(Due_Ctrl_Val) Then Due_Ctrl.Text = Format(Due_Ctrl_Val, "Short Date")
End Sub

Sub Color_Ctrl_Set()
    Dim wasSet as Boolean
'Following is the Radio code for each Radio Control
    If Color_Ctrl_Val = "Color_0" Then
        Color_0_Ctrl.Value = True
    Else
        Color_0_Ctrl.Value = False
    End If
'Following is the Radio code for each Radio Control
    If Color_Ctrl_Val = "Color_1" Then
        Color_1_Ctrl.Value = True
    Else
        Color_1_Ctrl.Value = False
    End If
End Sub

Private Sub Color_0_Ctrl_Click()
    If fLocked Then
        If Color_Ctrl_Val <> "Color_0" Then Call Color_Ctrl_Set
        Exit Sub
    End If
    Color_Ctrl_Val = "Color_0"
    Color_0_Ctrl.Value = True
    Call SetDirty(True)
End Sub

Private Sub Color_1_Ctrl_Click()
    If fLocked Then
        If Color_Ctrl_Val <> "Color_1" Then Call Color_Ctrl_Set
        Exit Sub
    End If
    Color_Ctrl_Val = "Color_1"
    Color_1_Ctrl.Value = True
    Call SetDirty(True)
End Sub

Sub Extras_Ctrl_Set()
    Dim wasSet as Boolean
End Sub

Private Sub Extras_0_Ctrl_Click()
    If fLocked Then
        Extras_0_Ctrl.Value = IIf(Extras_0_Ctrl_Val, 1, 0)
        Exit Sub
    End If
    Extras_0_Ctrl_Val = (Extras_0_Ctrl.Value <> 0)
    If Not fLoading Then Call SetDirty(True)
End Sub

Private Sub Extras_1_Ctrl_Click()
    If fLocked Then
        Extras_1_Ctrl.Value = IIf(Extras_1_Ctrl_Val, 1, 0)
        Exit Sub
    End If
    Extras_1_Ctrl_Val = (Extras_1_Ctrl.Value <> 0)
    If Not fLoading Then Call SetDirty(True)
End Sub

Private Sub Extras_2_Ctrl_Click()
    If fLocked Then
        Extras_2_Ctrl.Value = IIf(Extras_2_Ctrl_Val, 1, 0)
        Exit Sub
    End If
    Extras_2_Ctrl_Val = (Extras_2_Ctrl.Value <> 0)
    If Not fLoading Then Call SetDirty(True)
End Sub

Sub Status_Ctrl_Proc()
    Status_Ctrl.AddItem "Open" ' DropDownControl, ItemVal
    Status_Ctrl.AddItem "Closed" ' DropDownControl, ItemVal
End Sub

Private Sub Status_Ctrl_Click()
    If fInEvent Then Exit Sub
    fInEvent = True
    If Status_Ctrl.Text = "" Then Status_Ctrl_Val = Null Else Status_Ctrl_Val = Status_Ctrl.Text
    If Not fLoading Then Call SetDirty(True)
    fInEvent = False
End Sub

Private Sub Status_Ctrl_Change()
    Call Status_Ctrl_Click
End Sub

Private Sub Notes_Ctrl_Change()
    If Not fLoading Then Call SetDirty(True)
End Sub

Private Sub Notes_Ctrl_GotFocus()
    Call UpdateMenus
End Sub

Private Sub Notes_Ctrl_KeyPress(KeyAscii As Integer)
    Call Form_KeyPress(KeyAscii)
End Sub

Private Sub Label10_Ctrl_Click()
    ' The Notes formula of this button is not converted: write its code here.
End Sub

Private Sub Reply_1_Ctrl_Change()
    If Not fLoading Then Call SetDirty(True)
End Sub

Private Sub Reply_1_Ctrl_Click()
    Call UpdateMenus
End Sub

Private Sub Reply_1_Ctrl_GotFocus()
    Call UpdateMenus
End Sub

Private Sub ctlSubject_Change()
    If Not fLoading Then Call SetDirty(True)
    Caption = ctlSubject.Text & " - " & FormMsgClass
End Sub

Private Sub ctlDate_Click()
    Call UpdateMenus
End Sub

Public Sub SetMessage(session As Object, msg As Object, msgClass As String)
    Set Notes_Ctrl.Session = session
    Set Notes_Ctrl.Message = msg
    Notes_Ctrl.MessageClass = msgClass
    Notes_Ctrl.PropertyName = "RichText"
    Notes_Ctrl.Locked = fLocked
    Notes_Ctrl.Refresh
End Sub
