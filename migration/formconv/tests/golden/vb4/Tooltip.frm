VERSION 4.00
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
