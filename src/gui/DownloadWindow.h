// Unit downloadform: the progress window of the release download. Main thread only.
#pragma once

#include <QWidget>

class TFormDownload : public QWidget {
    Q_OBJECT
  public:
    explicit TFormDownload(QWidget* owner = nullptr);
};

// Created by the start-up sequence in its release branch; null otherwise.
extern TFormDownload* FormDownload;
