// Unit zipProgressForm: the progress window of the backup and the installation. Main thread only.
#pragma once

#include <QWidget>

class TFormZipProgress : public QWidget {
    Q_OBJECT
  public:
    explicit TFormZipProgress(QWidget* owner = nullptr);
};

// Created by the start-up sequence in its release branch; null otherwise.
extern TFormZipProgress* FormZipProgress;
