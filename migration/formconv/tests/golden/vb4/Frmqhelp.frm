VERSION 4.00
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
