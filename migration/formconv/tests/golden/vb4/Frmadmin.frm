VERSION 4.00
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
