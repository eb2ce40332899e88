' Leaves a note in the data folder that names where the product went.
Set files = CreateObject("Scripting.FileSystemObject")
Set note = files.CreateTextFile(qbDataDir & "installed.txt", True)
note.WriteLine "Installed into " & qbProgDir
note.Close
