Attribute VB_Name = "Re_const"
Option Explicit

Public Const rtfLeft = 0
Public Const rtfRight = 1
Public Const rtfCenter = 2
Public Const rtfBold = 1
Public Const rtfItalic = 2
Public Const rtfUnderline = 4
