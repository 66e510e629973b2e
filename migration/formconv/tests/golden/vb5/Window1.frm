VERSION 5.00
Begin VB.Form Window1 
   BackColor       =   &H00c0c0c0&
   Caption         =   "TQ Intermediate step form"
   ClientHeight    =   6000
   ClientLeft      =   60
   ClientTop       =   345
   ClientWidth     =   9000
   LinkTopic       =   "Form1"
   ScaleHeight     =   6000
   ScaleWidth      =   9000
   StartUpPosition =   3  'Windows Default
   Begin VB.PictureBox Canvas_Ctrl 
      BackColor       =   &H00c0c0c0&
      BorderStyle     =   0  'None
      Height          =   9000
      Left            =   0
      ScaleHeight     =   9000
      ScaleWidth      =   12000
      TabIndex        =   0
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
Attribute VB_Name = "Window1"
Attribute VB_GlobalNameSpace = False
Attribute VB_Creatable = False
Attribute VB_PredeclaredId = True
Attribute VB_Exposed = False
Option Explicit
