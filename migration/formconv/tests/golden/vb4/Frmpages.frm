VERSION 4.00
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
