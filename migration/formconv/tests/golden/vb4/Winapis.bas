Attribute VB_Name = "Winapis"
Option Explicit

Declare Function GetCursorPos Lib "User" (lpPoint As POINTAPI) As Integer
Declare Function GetSystemMetrics Lib "User" (ByVal nIndex As Integer) As Integer
Declare Function SetFocusAPI Lib "User" Alias "SetFocus" (ByVal hWnd As Integer) As Integer
