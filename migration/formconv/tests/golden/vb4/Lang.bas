Attribute VB_Name = "Lang"
Option Explicit

Public Const STR_INVALID_NUMBER = "The value is not a valid number."
Public Const STR_INVALID_DATE = "The value is not a valid date."
Public Const STR_NO_SESSION = "No messaging session is open."
Public Const STR_PRINTING = "Printing..."
