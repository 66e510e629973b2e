Attribute VB_Name = "Toolbar"
Option Explicit

Public Sub ShowToolTip(ctl As Control, ByVal text As String)
    Call frmTT.ShowTip(text, ctl.Left, ctl.Top + ctl.Height)
End Sub

Public Sub HideToolTip()
    frmTT.Hide
End Sub
