Attribute VB_Name = "TQGlobal"
Option Explicit

Public gSession As Object
Public gFolder As Object
Public gAbortPrint As Integer
Public gPageMargin As Long

Sub Main()
    Load frmAdmin
End Sub

Public Sub ShowChildWindow(msg As Object, ByVal readOnly As Integer)
    Dim child As New ChildWindow
    Set child.Window = New Window1_Win
    Call child.Window.SetMessage(gSession, msg, FormMsgClass)
    Call child.Window.Window_Load(msg, readOnly)
    child.Window.Show
End Sub

Private Function IsOwnProp(ByVal propName As String) As Integer
    Select Case propName
        Case "MAPI_Body_Custom", "MAPI_Subject_Custom", "MAPI_Topic_Custom"
            IsOwnProp = True
        Case Else
            IsOwnProp = False
    End Select
End Function

Public Sub SetMapiProp(ByVal value As Variant, ByVal propName As String, ByVal kind As Integer, msg As Object)
    On Error Resume Next
    If IsOwnProp(propName) Then
        Select Case propName
            Case "MAPI_Body_Custom"
                msg.Text = value & ""
            Case "MAPI_Subject_Custom"
                msg.Subject = value & ""
            Case Else
                msg.ConversationTopic = value & ""
        End Select
        Exit Sub
    End If
    If IsNull(value) Or (value & "") = "" Then
        msg.Fields(propName).Delete
    Else
        msg.Fields.Add propName, kind, value
    End If
End Sub

Public Function GetMapiProp(ByVal propName As String, msg As Object, ByVal binary As Integer) As Variant
    On Error Resume Next
    GetMapiProp = Null
    Select Case propName
        Case "MAPI_Body_Custom"
            GetMapiProp = msg.Text
        Case "MAPI_Subject_Custom"
            GetMapiProp = msg.Subject
        Case "MAPI_Topic_Custom"
            GetMapiProp = msg.ConversationTopic
        Case "MAPI_SentDate_Custom"
            GetMapiProp = msg.TimeSent
        Case "MAPI_From_Custom"
            GetMapiProp = msg.Sender.Name
        Case "MAPI_Index_Custom"
            GetMapiProp = msg.ConversationIndex
        Case Else
            GetMapiProp = msg.Fields(propName).Value
    End Select
End Function

Public Function ValidateStr(ByVal text As String, ByVal fmt As String, ByVal kind As Integer) As Variant
    ValidateStr = Null
    If text = "" Then Exit Function
    Select Case kind
        Case vbDate
            If IsDate(text) Then ValidateStr = CDate(text)
        Case Else
            If IsNumeric(text) Then ValidateStr = CDbl(text)
    End Select
End Function

Public Sub SetListBoxValue(ctl As Control, ByVal value As String)
    Dim i As Integer
    For i = 0 To ctl.ListCount - 1
        If ctl.List(i) = value Then
            ctl.ListIndex = i
            Exit Sub
        End If
    Next i
    ctl.ListIndex = -1
End Sub

Public Function GetListBoxVal(ctl As Control) As Variant
    Dim i As Integer, n As Integer
    Dim values() As String
    ReDim values(ctl.ListCount)
    For i = 0 To ctl.ListCount - 1
        If ctl.Selected(i) Then
            values(n) = ctl.List(i)
            n = n + 1
        End If
    Next i
    GetListBoxVal = values
End Function

Public Sub ActivateRequiredControl(ctl As Control)
    MsgBox LoadResString(IDS_SAVE_CHANGES), 48
    ctl.SetFocus
End Sub
