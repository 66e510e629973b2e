Attribute VB_Name = "Render"
Option Explicit

Public Sub RenderForm(frm As Form)
    Dim ctl As Control
    gAbortPrint = False
    PrintingStatus.Show
    For Each ctl In frm.Controls
        If gAbortPrint Then Exit For
        If TypeOf ctl Is Label Then
            Printer.CurrentX = ctl.Left + gPageMargin
            Printer.CurrentY = ctl.Top
            Printer.Print ctl.Caption
        End If
    Next
    Printer.EndDoc
    Unload PrintingStatus
End Sub
