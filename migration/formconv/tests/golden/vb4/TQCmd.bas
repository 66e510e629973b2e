Attribute VB_Name = "TQCmd"
Option Explicit

Public Sub ArrangeWindow(frm As Form)
    If frm.WindowState = 0 Then frm.Move 0, 0
End Sub

Public Sub ComposeNewForm()
    Dim msg As Object
    Set msg = gFolder.Messages.Add
    msg.Type = FormMsgClass
    Call ShowChildWindow(msg, False)
End Sub

Public Sub ComposeNote()
    Call ComposeNamed("IPM.Note")
End Sub

Public Sub ComposePost()
    Call ComposeNamed("IPM.Post")
End Sub

Public Sub ComposeResponse()
    Call DoVerb(VERB_REPLY)
End Sub

Private Sub ComposeNamed(ByVal msgClass As String)
    Dim msg As Object
    Set msg = gFolder.Messages.Add
    msg.Type = msgClass
    msg.Display
End Sub

Public Sub EditCommand(frm As Form, ByVal which As Integer)
    Select Case which
        Case 1
            SendKeys "^x"
        Case 2
            SendKeys "^c"
        Case Else
            SendKeys "^v"
    End Select
End Sub
