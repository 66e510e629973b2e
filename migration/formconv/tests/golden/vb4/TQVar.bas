Attribute VB_Name = "TQVar"
Option Explicit

Public Const CLSID = "{0f1e2d3c-4b5a-4697-8877-665544332211}"
Public Const FormMsgClass = "IPM.Post.Invoice"

Public Sub DoVerb(ByVal verb As Long)
    Select Case verb
        Case VERB_REPLY, VERB_REPLYALL
            Call ReplyTo(verb = VERB_REPLYALL)
        Case VERB_FORWARD
            Call ForwardMessage
        Case VERB_POST
            Call PostMessage
        Case Else
            Call CustomResponse(verb)
    End Select
End Sub

Private Sub ReplyTo(ByVal all As Integer)
    Dim msg As Object
    Set msg = gFolder.Messages.Add
    msg.Type = FormMsgClass
    Call ShowChildWindow(msg, False)
End Sub

Private Sub ForwardMessage()
    Call ReplyTo(False)
End Sub

Private Sub PostMessage()
    On Error Resume Next
    gFolder.Messages.Update
End Sub

Private Sub CustomResponse(ByVal verb As Long)
    ' responses of the Notes form are not converted
End Sub
